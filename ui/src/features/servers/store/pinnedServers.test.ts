import { describe, expect, it, vi } from 'vitest';
import { isServerPinned, readPinnedServers, reconcilePinnedServers, writePinnedServers } from './pinnedServers';

function memoryStorage(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}

const servers = [
  { s_id: 'server-aaa', s_name: 'A', s_image: 'a.png' },
  { s_id: 'server-bbb', s_name: '', s_image: '' },
  { s_name: 'no id' },
];

describe('pinned servers', () => {
  it('keeps signed-in and guest lists apart and survives bad JSON', () => {
    const storage = memoryStorage({ pinnedServers: '{bad' });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(readPinnedServers({ id: 1 }, storage)).toEqual([]);
    writePinnedServers({ id: 'guest', isGuest: true }, [{ index: 0, s_id: 'x', name: 'n', logo: 'l' }], storage);
    expect(storage.map.get('pinnedServers_guest')).toBe('[{"index":0,"s_id":"x","name":"n","logo":"l"}]');
    expect(readPinnedServers(null, storage)).toEqual([]);
  });

  it.each(['{bad', '{"index":0}'])('never overwrites a stored list that does not read as a list: %s', (raw) => {
    const storage = memoryStorage({ pinnedServers: raw });
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(reconcilePinnedServers(readPinnedServers({ id: 1 }, storage), servers)).toEqual([]);
    expect(writePinnedServers({ id: 1 }, [], storage)).toBe(false);
    expect(storage.map.get('pinnedServers')).toBe(raw);
    expect(error).toHaveBeenCalled();
  });

  it('matches old entries by index, collapses duplicates and drops vanished servers', () => {
    const pinned = [
      { index: 1, name: 'old B', logo: 'old.png' },
      { index: 5, s_id: 'server-bbb', name: 'dup', logo: '' },
      { index: 7, s_id: 'gone-server', name: 'gone', logo: '' },
      { index: 2, s_id: '', name: 'third', logo: '' },
      { index: 9, s_id: '  ', name: 'nowhere', logo: '' },
    ];
    expect(reconcilePinnedServers(pinned, servers)).toEqual([
      { index: 1, s_id: 'server-bbb', name: 'old B', logo: 'old.png' },
      { index: 2, s_id: '2', name: 'no id', logo: 'public/default-image.jpg' },
    ]);
    expect(reconcilePinnedServers('x', servers)).toEqual([]);
  });

  it('judges a pin by id when both sides have one, else by position', () => {
    const pinned = [{ index: 0, s_id: 'server-bbb', name: '', logo: '' }, { index: 2, s_id: '', name: '', logo: '' }];
    expect(servers.map((s, i) => isServerPinned(pinned, s, i))).toEqual([false, true, true]);
  });
});
