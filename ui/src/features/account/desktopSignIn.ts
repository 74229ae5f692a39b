// The desktop sign-in flow of the sign-in page, free of React: one current attempt that starts a
// session at the backend, opens the website in the browser and polls until the session ends.
import { isSuccessStatus, jsonBody, type HttpSend } from './backendHttp';
import { createPkcePair, type PkcePair } from './pkce';
import type { AppUser } from './user';

export const POLL_INTERVAL_MS = 2000;
export const DEFAULT_EXPIRES_IN_S = 1800;

export type SignInMode = 'login' | 'signup';

export interface SignInMessage {
  key: string;
  kind: 'error' | 'success';
}

export interface SignInState {
  message: SignInMessage | null;
  busy: boolean;
  waiting: boolean;
}

export interface SignInAccount {
  storeToken(token: string, backendUrl?: string | null): Promise<unknown>;
  storeUser(user: unknown): Promise<unknown>;
  setGuestMode(isGuest: unknown): Promise<unknown>;
  retrieveToken(): Promise<unknown>;
  retrieveUser(): Promise<unknown>;
}

export interface SignInDeps {
  http: HttpSend;
  getBackendUrl(): Promise<string>;
  openExternal(url: string): Promise<boolean>;
  account: SignInAccount;
  newPair?(): Promise<PkcePair>;
  sleep?(ms: number, signal: AbortSignal): Promise<void>;
  now?(): number;
}

interface PendingSession {
  baseUrl: string;
  sessionId: string;
  verifier: string;
}

class BrowserOpenError extends Error {}

function abortError(): Error {
  const error = new Error('Aborted');
  error.name = 'AbortError';
  return error;
}

export function abortableSleep(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(abortError());
    const timer = setTimeout(() => {
      signal.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortError());
    };
    signal.addEventListener('abort', onAbort, { once: true });
  });
}

function isAbort(error: unknown): boolean {
  const e = error as { name?: unknown; code?: unknown } | null;
  return typeof e === 'object' && e !== null && (e.name === 'AbortError' || e.code === 'ERR_CANCELED');
}

export function buildGuestUser(displayName: string): AppUser {
  return { id: 'guest', username: 'Guest', display_name: displayName, isGuest: true };
}

const PATH = '/wp-json/wp/v2/desktop-auth';

export class DesktopSignIn {
  state: SignInState = { message: null, busy: false, waiting: false };
  private current: AbortController | null = null;
  private pending: PendingSession | null = null;
  private readonly newPair: () => Promise<PkcePair>;
  private readonly sleep: (ms: number, signal: AbortSignal) => Promise<void>;
  private readonly now: () => number;

  constructor(
    private readonly deps: SignInDeps,
    private readonly onLogin: (user: AppUser) => void,
    private readonly onChange: (state: SignInState) => void = () => undefined,
  ) {
    this.newPair = deps.newPair ?? (() => createPkcePair());
    this.sleep = deps.sleep ?? abortableSleep;
    this.now = deps.now ?? Date.now;
  }

  private set(patch: Partial<SignInState>): void {
    this.state = { ...this.state, ...patch };
    this.onChange(this.state);
  }

  private post(baseUrl: string, action: string, data: unknown, signal?: AbortSignal) {
    return this.deps.http({ method: 'POST', url: `${baseUrl}${PATH}/${action}`, data, signal });
  }

  async cancelPendingSession(): Promise<void> {
    const session = this.pending;
    this.pending = null;
    if (!session?.baseUrl || !session.sessionId || !session.verifier) return;
    try {
      await this.post(session.baseUrl, 'cancel', { session_id: session.sessionId, code_verifier: session.verifier });
    } catch (error) {
      console.error('Failed to cancel desktop sign-in:', error);
    }
  }

  async start(mode: SignInMode): Promise<void> {
    this.current?.abort();
    const controller = new AbortController();
    this.current = controller;
    const { signal } = controller;
    this.set({ busy: true, waiting: true, message: null });
    await this.cancelPendingSession();

    try {
      const baseUrl = await this.deps.getBackendUrl();
      const pair = await this.newPair();
      const started = await this.post(baseUrl, 'start', { code_challenge: pair.challenge }, signal);
      const body = jsonBody(started.data);
      const sessionId = body?.session_id;
      if (!isSuccessStatus(started.status) || typeof sessionId !== 'string' || !sessionId) {
        throw new Error('The sign-in session could not be started');
      }
      const session = { baseUrl, sessionId, verifier: pair.verifier };
      if (signal.aborted) {
        // A newer attempt owns the pending slot now; close this session on its own.
        this.pending = session;
        void this.cancelPendingSession();
        return;
      }
      this.pending = session;

      const encoded = encodeURIComponent(sessionId);
      const page = mode === 'signup' ? `/create-account/?desktop_session=${encoded}` : `/desktop-login/?session=${encoded}`;
      if (!(await this.deps.openExternal(`${baseUrl}${page}`))) throw new BrowserOpenError('The browser could not be opened');

      const expiresIn = typeof body?.expires_in === 'number' && Number.isFinite(body.expires_in) ? body.expires_in : DEFAULT_EXPIRES_IN_S;
      const deadline = this.now() + expiresIn * 1000;

      while (!signal.aborted && this.now() < deadline) {
        const polled = await this.post(baseUrl, 'poll', { session_id: sessionId, code_verifier: pair.verifier }, signal);
        if (signal.aborted) return;
        // An error answer ends the attempt now rather than when the session expires.
        if (!isSuccessStatus(polled.status)) throw new Error(`Sign-in poll answered ${polled.status}`);
        const answer = jsonBody(polled.data) ?? {};
        if (answer.status === 'complete' && answer.token && answer.user) {
          this.pending = null;
          await this.deps.account.storeToken(String(answer.token), baseUrl);
          await this.deps.account.storeUser(answer.user);
          await this.deps.account.setGuestMode(false);
          this.onLogin(answer.user as AppUser);
          return;
        }
        if (answer.status === 'cancelled' || answer.status === 'expired') {
          this.pending = null;
          this.set({ message: { key: answer.status === 'cancelled' ? 'login.authCancelled' : 'login.authExpired', kind: 'error' } });
          return;
        }
        await this.sleep(POLL_INTERVAL_MS, signal);
      }
      if (!signal.aborted) {
        await this.cancelPendingSession();
        this.set({ message: { key: 'login.authExpired', kind: 'error' } });
      }
    } catch (error) {
      if (signal.aborted || isAbort(error)) return;
      console.error('Desktop sign-in failed:', error);
      await this.cancelPendingSession();
      this.set({ message: { key: error instanceof BrowserOpenError ? 'login.browserFailed' : 'login.authFailed', kind: 'error' } });
    } finally {
      if (this.current === controller) {
        this.current = null;
        this.set({ busy: false, waiting: false });
      }
    }
  }

  cancelWaiting(): void {
    this.current?.abort();
    this.current = null;
    void this.cancelPendingSession();
    this.set({ waiting: false, busy: false });
  }

  // The page was left: nothing else ends a waiting sign-in.
  dispose(): void {
    this.current?.abort();
    this.current = null;
    void this.cancelPendingSession();
  }

  async continueAsGuest(displayName: string): Promise<void> {
    this.set({ busy: true, message: null });
    try {
      const guest = buildGuestUser(displayName);
      await this.deps.account.setGuestMode(true);
      this.onLogin(guest);
    } catch (error) {
      console.error('Error entering guest mode:', error);
      this.set({ message: { key: 'login.guestModeError', kind: 'error' } });
    } finally {
      this.set({ busy: false });
    }
  }

  // A token and user already stored sign the page in at once.
  async restoreStored(): Promise<void> {
    try {
      const [token, user] = (await Promise.all([this.deps.account.retrieveToken(), this.deps.account.retrieveUser()])) as Array<
        { success?: boolean; token?: string; user?: unknown } | null
      >;
      if (token?.success && token.token && user?.success && user.user) this.onLogin(user.user as AppUser);
    } catch (error) {
      console.error('Error checking stored sign-in:', error);
    }
  }
}
