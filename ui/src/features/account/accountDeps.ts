// The real seams of the account modules: the façade, the backend URL and the HTTP client.
import { AppConfig } from '../../bridge/appConfig';
import { nativeBridge } from '../../bridge/facade';
import { openExternalLink } from '../../shell/openExternalLink';
import { sendWithAxios } from './backendHttp';
import type { SignInDeps } from './desktopSignIn';
import type { AccountDeps } from './user';

export function appAccountDeps(): AccountDeps {
  const b = nativeBridge;
  return {
    checkGuestMode: () => b.checkGuestMode(),
    retrieveToken: () => b.retrieveToken(),
    retrieveUser: () => b.retrieveUser(),
    storeUser: (user) => b.storeUser(user),
    clearToken: () => b.clearToken(),
    clearUser: () => b.clearUser(),
    retrieveGuestSession: () => b.retrieveGuestSession(),
    setGuestMode: (isGuest) => b.setGuestMode(isGuest),
    getBackendUrl: () => AppConfig.getBackendUrl(),
    http: sendWithAxios,
  };
}

export function signInDeps(): SignInDeps {
  const b = nativeBridge;
  return {
    http: sendWithAxios,
    getBackendUrl: () => AppConfig.getBackendUrl(),
    openExternal: openExternalLink,
    account: {
      storeToken: (token, url) => b.storeToken(token, url),
      storeUser: (user) => b.storeUser(user),
      setGuestMode: (isGuest) => b.setGuestMode(isGuest),
      retrieveToken: () => b.retrieveToken(),
      retrieveUser: () => b.retrieveUser(),
    },
  };
}
