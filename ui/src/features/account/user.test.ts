import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HttpAnswer, HttpRequest } from './backendHttp';
import { guestSignIn, runUserBootstrap, signOut, type AccountDeps, type AppUser } from './user';

const STORED: AppUser = { id: 12, username: 'ana', meta: { old: true } };

function deps(over: Partial<AccountDeps> = {}, profile: (r: HttpRequest) => HttpAnswer = () => ({ status: 200, statusText: 'OK', data: { id: 12, meta: { fresh: true } } })) {
  const requests: HttpRequest[] = [];
  const d = {
    checkGuestMode: vi.fn(async () => ({ success: true, isGuest: false })),
    retrieveToken: vi.fn(async () => ({ success: true, token: 'tok' })),
    retrieveUser: vi.fn(async () => ({ success: true, user: STORED })),
    storeUser: vi.fn(async () => ({ success: true })),
    clearToken: vi.fn(async () => ({ success: true })),
    clearUser: vi.fn(async () => ({ success: true })),
    retrieveGuestSession: vi.fn(async () => ({ success: false, error: 'No guest session found' })),
    setGuestMode: vi.fn(async () => ({ success: true })),
    getBackendUrl: async () => 'https://kestrova.test',
    http: async (r: HttpRequest) => {
      requests.push(r);
      return profile(r);
    },
    ...over,
  };
  return { d, requests };
}

async function boot(d: AccountDeps) {
  const users: Array<AppUser | null> = [];
  const ready = vi.fn();
  await runUserBootstrap((u) => users.push(u), d, ready);
  return { users, ready };
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('user bootstrap', () => {
  it('restores the guest from the flag alone', async () => {
    const { d } = deps({ checkGuestMode: vi.fn(async () => ({ success: true, isGuest: true })) });
    const { users, ready } = await boot(d);
    expect(users).toEqual([{ id: 'guest', username: 'Guest', display_name: 'Guest User', isGuest: true }]);
    expect(d.retrieveUser).not.toHaveBeenCalled();
    expect(ready).toHaveBeenCalled();
  });

  it('signs out and drops the user when the token belongs to another backend', async () => {
    const { d } = deps({ retrieveToken: vi.fn(async () => ({ success: false, error: 'Backend URL changed' })) });
    expect((await boot(d)).users).toEqual([null]);
    expect(d.clearUser).toHaveBeenCalled();
  });

  it('shows the stored user at once, then stores the profile meta it fetched', async () => {
    const { d, requests } = deps();
    const { users } = await boot(d);
    expect(requests).toEqual([
      { method: 'GET', url: 'https://kestrova.test/wp-json/wp/v2/users/12', headers: { Authorization: 'Bearer tok' } },
    ]);
    const refreshed = { id: 12, username: 'ana', meta: { fresh: true } };
    expect(users).toEqual([STORED, refreshed]);
    expect(d.storeUser).toHaveBeenCalledWith(refreshed);
  });

  it.each<[string, HttpAnswer, boolean]>([
    ['403', { status: 403, statusText: 'Forbidden', data: { code: 'rest_forbidden' } }, true],
    ['401', { status: 401, statusText: 'Unauthorized', data: '' }, true],
    ['code unauthorized', { status: 400, statusText: 'Bad Request', data: { code: 'unauthorized' } }, true],
    ['rest_forbidden_api_key with 403', { status: 403, statusText: 'Forbidden', data: { code: 'rest_forbidden_api_key' } }, false],
    ['rest_user_cannot_view', { status: 401, statusText: '', data: '{"code":"rest_user_cannot_view"}' }, false],
    ['500', { status: 500, statusText: 'Server Error', data: '<html>' }, false],
    ['a success without id', { status: 200, statusText: 'OK', data: { meta: {} } }, false],
  ])('a profile answer of %s signs out: %s', async (_name, answer, signsOut) => {
    const { d } = deps({}, () => answer);
    const { users } = await boot(d);
    expect(users).toEqual(signsOut ? [STORED, null] : [STORED]);
    expect(d.clearToken).toHaveBeenCalledTimes(signsOut ? 1 : 0);
    expect(d.clearUser).toHaveBeenCalledTimes(signsOut ? 1 : 0);
    expect(d.storeUser).not.toHaveBeenCalled();
  });

  it('keeps the user when the backend cannot be reached', async () => {
    const { d } = deps({ http: async () => Promise.reject(new Error('Network Error')) });
    expect((await boot(d)).users).toEqual([STORED]);
  });

  it.each([
    ['no token', { retrieveToken: vi.fn(async () => ({ success: false, error: 'No token' })) }],
    ['no user', { retrieveUser: vi.fn(async () => ({ success: false, error: 'Not found' })) }],
  ])('leaves nobody signed in with %s', async (_name, over) => {
    const { d, requests } = deps(over);
    const { users, ready } = await boot(d);
    expect(users).toEqual([null]);
    expect(requests).toEqual([]);
    expect(ready).toHaveBeenCalled();
  });

  it('a failing account command leaves nobody signed in and still ends loading', async () => {
    const { d } = deps({ checkGuestMode: vi.fn(async () => Promise.reject({ code: 'IO_ERROR', message: 'state.json' })) });
    const { users, ready } = await boot(d);
    expect(users).toEqual([]);
    expect(ready).toHaveBeenCalled();
  });
});

describe('account handlers', () => {
  it('sign-out falls back to the guest when a legacy guest session exists', async () => {
    const { d } = deps({ retrieveGuestSession: vi.fn(async () => ({ success: true, guestData: { servers: [] } })) });
    const users: Array<AppUser | null> = [];
    await signOut((u) => users.push(u), d);
    expect(d.clearToken).toHaveBeenCalled();
    expect(d.clearUser).toHaveBeenCalled();
    expect(d.setGuestMode).toHaveBeenCalledWith(true);
    expect(users).toEqual([expect.objectContaining({ id: 'guest', isGuest: true })]);
  });

  it('sign-out without a guest session leaves nobody signed in', async () => {
    const { d } = deps();
    const users: Array<AppUser | null> = [];
    await signOut((u) => users.push(u), d);
    expect(d.setGuestMode).toHaveBeenCalledWith(false);
    expect(users).toEqual([null]);
  });

  it('signing in from guest mode clears the flag and the user', async () => {
    const { d } = deps();
    const users: Array<AppUser | null> = [];
    await guestSignIn((u) => users.push(u), d);
    expect(d.setGuestMode).toHaveBeenCalledWith(false);
    expect(d.clearUser).toHaveBeenCalled();
    expect(users).toEqual([null]);
  });
});
