import { afterEach, describe, expect, it, vi } from 'vitest';
import { resolveDefaultRoute } from './DefaultRoute';

function storage(value?: string) {
  const data = new Map<string, string>(value === undefined ? [] : [['defaultStartupPage', value]]);
  return { data, getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
}

const servers = async () => [{ s_id: 'abc' }, { name: 'no id' }];

afterEach(() => vi.restoreAllMocks());

describe('default route', () => {
  it.each<[string, { id?: number } | null, string | undefined, string]>([
    ['no user', null, '{"value":"servers"}', '/login'],
    ['nothing stored', { id: 1 }, undefined, '/servers'],
    ['not JSON', { id: 1 }, '{oops', '/servers'],
    ['servers page', { id: 1 }, '{"value":"servers","label":"Servers Page"}', '/servers'],
    ['existing server by id', { id: 1 }, '{"value":"server-abc"}', '/server/abc'],
    ['existing server by position', { id: 1 }, '{"value":"server-1"}', '/server/1'],
    ['user without id', {}, '{"value":"server-abc"}', '/servers'],
    ['anything else', { id: 1 }, '{"value":"news"}', '/servers'],
    ['null JSON', { id: 1 }, 'null', '/servers'],
  ])('%s → %s', async (_name, user, stored, expected) => {
    expect(await resolveDefaultRoute(user, storage(stored), servers)).toBe(expected);
  });

  it('rewrites the key when the stored server is gone', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const s = storage('{"value":"server-zzz","label":"Old"}');
    expect(await resolveDefaultRoute({ id: 1 }, s, servers)).toBe('/servers');
    expect(JSON.parse(s.data.get('defaultStartupPage')!)).toEqual({ value: 'servers', label: 'Servers Page' });
    expect(console.warn).toHaveBeenCalledWith('Default server zzz not found, falling back to servers page');
  });

  it('keeps the key when the servers cannot be loaded', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const s = storage('{"value":"server-abc"}');
    expect(await resolveDefaultRoute({ id: 1 }, s, () => Promise.reject(new Error('io')))).toBe('/servers');
    expect(s.data.get('defaultStartupPage')).toBe('{"value":"server-abc"}');
  });
});
