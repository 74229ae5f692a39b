// The page's one heartbeat, wired to the façade.
import { AppConfig } from '../../bridge/appConfig';
import { nativeBridge } from '../../bridge/facade';
import { sendWithAxios } from '../../features/account/backendHttp';
import { HeartbeatService } from './HeartbeatService';

export const heartbeat = new HeartbeatService({
  isBridgeReady: () => nativeBridge.__ready === true,
  retrieveUuid: () => nativeBridge.retrieveUuid(),
  storeUuid: (uuid) => nativeBridge.storeUuid(uuid),
  getAppVersion: () => nativeBridge.getAppVersion(),
  retrieveUser: () => nativeBridge.retrieveUser(),
  getBackendUrl: () => AppConfig.getBackendUrl(),
  http: sendWithAxios,
});
