import { describe, expect, it } from 'vitest';
import type { PinnedServer } from '../store/pinnedServers';
import type { ServerRecord } from '../store/serverRecord';
import { togglePin } from './pinToggle';

const servers: ServerRecord[] = Array.from({ length: 6 }, (_, i) => ({ s_id: `server-00${i}`, s_name: `S${i}`, s_image: `logo${i}.png` }));
const pin = (i: number): PinnedServer => ({ index: i, s_id: `server-00${i}`, name: `S${i}`, logo: `logo${i}.png` });

describe('togglePin', () => {
  it('refuses a sixth pin and leaves the list as it was', () => {
    const five = [0, 1, 2, 3, 4].map(pin);
    expect(togglePin(five, servers[5]!, 5)).toEqual({ kind: 'full', list: five });
  });

  it('unpins by key, and pinning again appends at the end', () => {
    const unpinned = togglePin([pin(0), pin(1), pin(2)], servers[0]!, 0);
    expect(unpinned.kind).toBe('unpinned');
    expect(unpinned.list.map((p) => p.s_id)).toEqual(['server-001', 'server-002']);
    const again = togglePin(unpinned.list, servers[0]!, 0);
    expect(again.kind).toBe('pinned');
    expect(again.list.map((p) => p.s_id)).toEqual(['server-001', 'server-002', 'server-000']);
  });

  it('still unpins with five pins present', () => {
    expect(togglePin([0, 1, 2, 3, 4].map(pin), servers[4]!, 4).kind).toBe('unpinned');
  });

  it('fills a new entry with the fallbacks of a bare record', () => {
    expect(togglePin([], {}, 2).list).toEqual([{ index: 2, s_id: '2', name: 'Unnamed Server', logo: 'public/default-image.jpg' }]);
  });

  it('removes an old entry without an id that matched by position', () => {
    const old = { index: 1, s_id: '', name: 'S1', logo: '' } as PinnedServer;
    expect(togglePin([old], servers[1]!, 1)).toEqual({ kind: 'unpinned', list: [] });
  });
});
