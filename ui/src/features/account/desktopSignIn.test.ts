import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HttpAnswer, HttpRequest } from './backendHttp';
import { DesktopSignIn, type SignInDeps, type SignInState } from './desktopSignIn';

const BASE = 'https://kestrova.test';
type Route = (request: HttpRequest) => HttpAnswer | Promise<HttpAnswer>;
const ok = (data: unknown): HttpAnswer => ({ status: 200, statusText: 'OK', data });

function setup(routes: { start?: Route; poll?: Route; cancel?: Route }, opened = true) {
  const requests: HttpRequest[] = [];
  let session = 0;
  const account = {
    storeToken: vi.fn(async () => ({ success: true })),
    storeUser: vi.fn(async () => ({ success: true })),
    setGuestMode: vi.fn(async () => ({ success: true })),
    retrieveToken: vi.fn(async () => ({ success: false, error: 'No token' })),
    retrieveUser: vi.fn(async () => ({ success: false, error: 'Not found' })),
  };
  const deps: SignInDeps = {
    http: async (request) => {
      requests.push(request);
      const action = request.url.slice(`${BASE}/wp-json/wp/v2/desktop-auth/`.length);
      const route = { start: routes.start ?? (() => ok({ session_id: `s${++session}` })), poll: routes.poll, cancel: routes.cancel ?? (() => ok({})) }[
        action as 'start' | 'poll' | 'cancel'
      ];
      if (!route) throw new Error(`unexpected ${request.url}`);
      return route(request);
    },
    getBackendUrl: async () => BASE,
    openExternal: vi.fn(async () => opened),
    account,
    newPair: async () => ({ verifier: 'v'.repeat(43), challenge: 'c'.repeat(43) }),
    now: () => Date.now(),
  };
  const onLogin = vi.fn();
  const states: SignInState[] = [];
  const flow = new DesktopSignIn(deps, onLogin, (s) => states.push(s));
  const actions = () => requests.map((r) => `${r.url.split('/').pop()}:${(r.data as { session_id?: string }).session_id ?? ''}`);
  return { flow, deps, account, onLogin, requests, actions, states };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('desktop sign-in polling', () => {
  it('stores the token for the backend, the user and the flag, then signs in', async () => {
    let polls = 0;
    const user = { id: 7, username: 'ana' };
    const t = setup({ poll: () => ok(++polls < 3 ? { status: 'pending' } : { status: 'complete', token: 'tok', user }) });
    const run = t.flow.start('login');
    await vi.advanceTimersByTimeAsync(4000);
    await run;
    expect(polls).toBe(3);
    expect(t.requests[0]!.data).toEqual({ code_challenge: 'c'.repeat(43) });
    expect(t.requests[1]!.data).toEqual({ session_id: 's1', code_verifier: 'v'.repeat(43) });
    expect(t.deps.openExternal).toHaveBeenCalledWith(`${BASE}/desktop-login/?session=s1`);
    expect(t.account.storeToken).toHaveBeenCalledWith('tok', BASE);
    expect(t.account.storeUser).toHaveBeenCalledWith(user);
    expect(t.account.setGuestMode).toHaveBeenCalledWith(false);
    expect(t.onLogin).toHaveBeenCalledWith(user);
    expect(t.flow.state).toEqual({ message: null, busy: false, waiting: false });
    expect(t.actions().filter((a) => a.startsWith('cancel'))).toEqual([]);
  });

  it('keeps polling when "complete" comes without a token', async () => {
    let polls = 0;
    const t = setup({
      poll: () => ok(++polls === 1 ? { status: 'complete', user: { id: 1 } } : { status: 'complete', token: 't', user: { id: 1 } }),
    });
    const run = t.flow.start('login');
    await vi.advanceTimersByTimeAsync(2000);
    await run;
    expect(polls).toBe(2);
    expect(t.onLogin).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['cancelled', 'login.authCancelled'],
    ['expired', 'login.authExpired'],
  ])('a session that was %s ends the attempt with its message and no cancel', async (status, key) => {
    const t = setup({ poll: () => ok({ status }) });
    await t.flow.start('signup');
    expect(t.deps.openExternal).toHaveBeenCalledWith(`${BASE}/create-account/?desktop_session=s1`);
    expect(t.flow.state).toEqual({ message: { key, kind: 'error' }, busy: false, waiting: false });
    expect(t.actions()).toEqual(['start:', 'poll:s1']);
    expect(t.onLogin).not.toHaveBeenCalled();
  });

  it('polls every 2 s until expires_in, then cancels the session and says it expired', async () => {
    const t = setup({ start: () => ok({ session_id: 'a b', expires_in: 7 }), poll: () => ok({ status: 'pending' }) });
    const run = t.flow.start('login');
    await vi.advanceTimersByTimeAsync(8000);
    await run;
    expect(t.deps.openExternal).toHaveBeenCalledWith(`${BASE}/desktop-login/?session=a%20b`);
    expect(t.actions()).toEqual(['start:', 'poll:a b', 'poll:a b', 'poll:a b', 'poll:a b', 'cancel:a b']);
    expect(t.flow.state.message).toEqual({ key: 'login.authExpired', kind: 'error' });
  });

  it('waits 1800 s when the start answer has no usable expires_in', async () => {
    let polls = 0;
    const t = setup({ start: () => ok({ session_id: 'x', expires_in: 'soon' }), poll: () => (polls++, ok({})) });
    const run = t.flow.start('login');
    await vi.advanceTimersByTimeAsync(1798000);
    expect(t.flow.state.waiting).toBe(true);
    await vi.advanceTimersByTimeAsync(2000);
    await run;
    expect(polls).toBe(900);
    expect(t.flow.state).toMatchObject({ waiting: false, message: { key: 'login.authExpired' } });
  });

  it('a second start aborts the first and cancels its session before starting again', async () => {
    const t = setup({ poll: () => ok({ status: 'pending' }) });
    const first = t.flow.start('login');
    await vi.advanceTimersByTimeAsync(0);
    const second = t.flow.start('login');
    await first;
    await vi.advanceTimersByTimeAsync(0);
    expect(t.actions()).toEqual(['start:', 'poll:s1', 'cancel:s1', 'start:', 'poll:s2']);
    expect(t.flow.state).toMatchObject({ waiting: true, busy: true, message: null });
    t.flow.dispose();
    await second;
    expect(t.actions().at(-1)).toBe('cancel:s2');
  });

  it('leaving the page aborts the poll and cancels the session', async () => {
    const t = setup({ poll: () => ok({ status: 'pending' }) });
    const run = t.flow.start('login');
    await vi.advanceTimersByTimeAsync(2000);
    t.flow.dispose();
    await run;
    await vi.advanceTimersByTimeAsync(10000);
    expect(t.actions()).toEqual(['start:', 'poll:s1', 'poll:s1', 'cancel:s1']);
    expect(t.flow.state.message).toBeNull();
  });

  it('tells a refused browser from a backend failure', async () => {
    const refused = setup({ poll: () => ok({}) }, false);
    await refused.flow.start('login');
    expect(refused.flow.state.message?.key).toBe('login.browserFailed');
    expect(refused.actions()).toEqual(['start:', 'cancel:s1']);

    const broken = setup({ start: () => ok({ expires_in: 60 }) });
    await broken.flow.start('login');
    expect(broken.flow.state).toEqual({ message: { key: 'login.authFailed', kind: 'error' }, busy: false, waiting: false });
  });

  it.each([401, 404, 500])('a poll answered %i ends the attempt at once and cancels the session', async (status) => {
    const t = setup({ poll: () => ({ status, statusText: 'Error', data: { code: 'x' } }) });
    await t.flow.start('login');
    expect(t.actions()).toEqual(['start:', 'poll:s1', 'cancel:s1']);
    expect(t.flow.state).toEqual({ message: { key: 'login.authFailed', kind: 'error' }, busy: false, waiting: false });
  });
});

describe('continue as guest', () => {
  it('sets the flag and signs in a guest that is never stored', async () => {
    const t = setup({});
    await t.flow.continueAsGuest('Guest User');
    expect(t.account.setGuestMode).toHaveBeenCalledWith(true);
    expect(t.account.storeUser).not.toHaveBeenCalled();
    expect(t.onLogin).toHaveBeenCalledWith({ id: 'guest', username: 'Guest', display_name: 'Guest User', isGuest: true });
  });

  it('shows the guest error when the flag cannot be written', async () => {
    const t = setup({});
    t.account.setGuestMode.mockRejectedValueOnce({ code: 'IO_ERROR', message: 'disk' });
    await t.flow.continueAsGuest('Guest User');
    expect(t.onLogin).not.toHaveBeenCalled();
    expect(t.flow.state).toEqual({ message: { key: 'login.guestModeError', kind: 'error' }, busy: false, waiting: false });
  });
});
