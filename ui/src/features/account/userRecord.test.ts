import { describe, expect, it } from 'vitest';
import { runUserBootstrap, type AccountDeps, type AppUser } from './user';

function deps(storedUser: unknown): AccountDeps {
  return {
    checkGuestMode: async () => ({ success: true, isGuest: false }),
    retrieveToken: async () => ({ success: true, token: 't' }),
    retrieveUser: async () => ({ success: true, user: storedUser }),
    storeUser: async () => undefined,
    clearToken: async () => undefined,
    clearUser: async () => undefined,
    retrieveGuestSession: async () => ({ success: false }),
    setGuestMode: async () => undefined,
    getBackendUrl: async () => 'https://b.test',
    http: async () => ({ status: 200, statusText: 'OK', data: { id: 7, meta: 'not an object' } }),
  };
}

describe('a hostile stored user', () => {
  it.each<[string, unknown, Record<string, unknown> | null]>([
    ['display name an object', { id: 7, display_name: { a: 1 }, username: 'ann' }, { id: 7, username: 'ann' }],
    ['username a number', { id: 7, username: 42 }, { id: 7, username: '42' }],
    ['no id', { username: 'ann' }, null],
    ['id an object', { id: { a: 1 } }, null],
    ['not an object', 'ann', null],
  ])('%s', async (_case, stored, expected) => {
    const seen: Array<AppUser | null> = [];
    await runUserBootstrap((u) => seen.push(u), deps(stored));
    if (expected === null) return expect(seen).toEqual([null]);
    expect(seen[0]).toEqual(expected);
    expect(seen[1]).toEqual({ ...expected, meta: undefined });
  });
});
