// The App shell's account logic: restoring the user or guest at start, refreshing the profile,
// and the sign-out and guest sign-in handlers.
import { isSuccessStatus, jsonBody, type HttpSend } from './backendHttp';
import { conformUser } from './userRecord';

export interface AppUser {
  id?: number | string | null;
  isGuest?: boolean;
  [key: string]: unknown;
}

export const GUEST_DISPLAY_NAME = 'Guest User';

export function appGuestUser(): AppUser {
  return { id: 'guest', username: 'Guest', display_name: GUEST_DISPLAY_NAME, isGuest: true };
}

export interface AccountDeps {
  checkGuestMode(): Promise<unknown>;
  retrieveToken(): Promise<unknown>;
  retrieveUser(): Promise<unknown>;
  storeUser(user: unknown): Promise<unknown>;
  clearToken(): Promise<unknown>;
  clearUser(): Promise<unknown>;
  retrieveGuestSession(): Promise<unknown>;
  setGuestMode(isGuest: unknown): Promise<unknown>;
  getBackendUrl(): Promise<string>;
  http: HttpSend;
}

type Answer = { success?: boolean; token?: string; user?: AppUser; error?: string; isGuest?: boolean; guestData?: unknown } | null;

export const AUTH_FAILED = 'Authentication failed';

export async function fetchProfile(user: AppUser, token: string, deps: Pick<AccountDeps, 'getBackendUrl' | 'http'>): Promise<AppUser> {
  const base = await deps.getBackendUrl();
  if (!base) throw new Error('Backend URL is not configured');
  const answer = await deps.http({
    method: 'GET',
    url: `${base}/wp-json/wp/v2/users/${String(user.id)}`,
    headers: { Authorization: `Bearer ${token}` },
  });
  const body = jsonBody(answer.data);
  if (!isSuccessStatus(answer.status)) {
    const code = body?.code;
    if (code === 'rest_forbidden_api_key' || code === 'rest_user_cannot_view') throw new Error('Profile endpoint blocked');
    if (code === 'unauthorized' || answer.status === 401 || answer.status === 403) throw new Error(AUTH_FAILED);
    throw new Error(`Failed to fetch user: ${answer.status} ${answer.statusText}`);
  }
  if (!body || body.id === undefined || body.id === null) throw new Error('Invalid user data received from server');
  return { ...user, meta: typeof body.meta === 'object' && body.meta !== null && !Array.isArray(body.meta) ? body.meta : undefined };
}

// setUser may be called twice: the stored user at once, then the refreshed one (or null).
// onReady is called as soon as the pages may render.
export async function runUserBootstrap(
  setUser: (user: AppUser | null) => void,
  deps: AccountDeps,
  onReady: () => void = () => undefined,
): Promise<void> {
  try {
    const guest = (await deps.checkGuestMode()) as Answer;
    if (guest?.success && guest.isGuest === true) {
      console.log('Guest mode detected, loading guest session');
      setUser(appGuestUser());
      return;
    }
    const token = (await deps.retrieveToken()) as Answer;
    if (token && token.success === false && token.error === 'Backend URL changed') {
      await deps.clearUser();
      setUser(null);
      return;
    }
    const stored = (await deps.retrieveUser()) as Answer;
    const storedUser = stored?.success ? conformUser(stored.user) : null;
    if (!(token?.success && token.token && storedUser)) {
      console.log('Failed to retrieve user or token.');
      setUser(null);
      return;
    }
    const user = storedUser;
    setUser(user);
    onReady();
    try {
      const refreshed = await fetchProfile(user, token.token, deps);
      setUser(refreshed);
      console.log('User data refreshed successfully:', refreshed);
      await deps.storeUser(refreshed);
    } catch (error) {
      console.error('Error refreshing user details:', error);
      if (error instanceof Error && error.message === AUTH_FAILED) {
        await deps.clearToken();
        await deps.clearUser();
        setUser(null);
      }
    }
  } catch (error) {
    console.error('Error during user initialization:', error);
  } finally {
    onReady();
  }
}

export async function signOut(setUser: (user: AppUser | null) => void, deps: AccountDeps): Promise<void> {
  await deps.clearToken();
  await deps.clearUser();
  const session = (await deps.retrieveGuestSession()) as Answer;
  if (session?.success && session.guestData !== undefined && session.guestData !== null) {
    await deps.setGuestMode(true);
    setUser(appGuestUser());
  } else {
    await deps.setGuestMode(false);
    setUser(null);
  }
}

export async function guestSignIn(setUser: (user: AppUser | null) => void, deps: AccountDeps): Promise<void> {
  await deps.setGuestMode(false);
  await deps.clearUser();
  setUser(null);
}
