import { describe, expect, it, vi } from 'vitest';
import type { PinnedServer } from '../servers/store/pinnedServers';
import { PinDragSession, nearestSlot, passesDragThreshold } from './pinDrag';
import { isRouteActive, loadPinnedList, pinnedRoute, withoutPin } from './pinnedLinks';
import { readSidebarSettings, sidebarLayout, transitionSeconds } from './sidebarSettings';

function memoryStorage(entries: Record<string, string> = {}) {
  const data = new Map(Object.entries(entries));
  return { data, getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
}

const pin = (index: number, s_id: string, name = s_id): PinnedServer => ({ index, s_id, name, logo: 'x.png' });

describe('sidebar settings and width', () => {
  it('gives the width from compact mode, auto hide and hover', () => {
    const cases: Array<[compactMode: boolean, autoHide: boolean, hovered: boolean, width: number, expanded: boolean, autoHideCollapsed: boolean]> = [
      [true, false, false, 65, false, false],
      [true, true, true, 65, false, false],
      [false, false, false, 250, true, false],
      [false, true, false, 65, false, true],
      [false, true, true, 250, true, false],
    ];
    for (const [compactMode, autoHide, hovered, width, expanded, autoHideCollapsed] of cases) {
      expect(sidebarLayout({ compactMode, autoHide }, hovered)).toEqual({ width, expanded, autoHideCollapsed });
    }
    expect([transitionSeconds('default'), transitionSeconds('slow'), transitionSeconds('none')]).toEqual([0.3, 0.6, 0]);
  });

  it('merges stored keys over the defaults one by one; a broken value keeps the defaults', () => {
    expect(readSidebarSettings(memoryStorage({ sidebarSettings: '{"compactMode":false}' }))).toEqual({
      showPinnedServers: true,
      showServerLogos: true,
      compactMode: false,
      autoHide: false,
      animationSpeed: 'default',
    });
    expect(readSidebarSettings(memoryStorage({ sidebarSettings: '{"autoHide":true,"animationSpeed":"warp"}' }))).toMatchObject({
      autoHide: true,
      animationSpeed: 'default',
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(readSidebarSettings(memoryStorage({ sidebarSettings: '{oops' })).compactMode).toBe(true);
    error.mockRestore();
  });
});

describe('pin drag', () => {
  const keys = ['a', 'b', 'c'];
  const centres = [
    { x: 30, y: 100 },
    { x: 30, y: 150 },
    { x: 30, y: 200 },
  ];

  it('needs two entries and the primary button', () => {
    const session = new PinDragSession();
    expect(session.press(['a'], 'a', { x: 0, y: 0 })).toBe('ignored');
    expect(session.move({ x: 0, y: 50 })).toBe(false);
    expect(session.press(keys, 'a', { x: 0, y: 0 }, 2)).toBe('ignored');
    expect(session.press(keys, 'a', { x: 0, y: 0 })).toBe('pressed');
  });

  it('a move below 6 px is a click, 6 px starts a drag whose release does not navigate', () => {
    const cases: Array<[Parameters<typeof passesDragThreshold>[1], 'click' | 'drop']> = [
      [{ x: 5, y: 0 }, 'click'],
      [{ x: 3, y: 4 }, 'click'],
      [{ x: 0, y: 6 }, 'drop'],
      [{ x: -6, y: 0 }, 'drop'],
      [{ x: 4, y: 5 }, 'drop'],
    ];
    for (const [to, kind] of cases) {
      const session = new PinDragSession();
      session.press(keys, 'a', { x: 0, y: 0 });
      session.move(to);
      expect(session.release().kind, JSON.stringify(to)).toBe(kind);
    }
  });

  it('moves the grabbed entry to the nearest slot; dropping it back where it started changes nothing', () => {
    const session = new PinDragSession();
    session.press(keys, 'a', { x: 30, y: 100 });
    session.move({ x: 30, y: 120 });
    expect(session.reorder({ x: 30, y: 190 }, centres)).toBe(true);
    expect(session.order).toEqual(['b', 'c', 'a']);
    expect(session.reorder({ x: 30, y: 95 }, centres)).toBe(true);
    expect(session.release()).toEqual({ kind: 'drop', order: null });

    session.press(keys, 'c', { x: 30, y: 200 });
    session.move({ x: 30, y: 160 });
    session.reorder({ x: 30, y: 150 }, centres);
    expect(session.release()).toEqual({ kind: 'drop', order: ['a', 'c', 'b'] });
    expect(nearestSlot([], { x: 0, y: 0 })).toBe(-1);
  });
});

describe('pinned links', () => {
  const servers = [{ s_id: 'srv-aaaaaaaa', s_name: 'One' }, { s_name: 'No id' }, { s_id: 'srv-cccccccc', s_name: 'Three' }];

  it('routes by the matching server id, else by index, else by the entry itself', () => {
    const cases: Array<[PinnedServer, string]> = [
      [pin(0, 'srv-cccccccc'), '/server/srv-cccccccc'],
      [pin(1, ''), '/server/1'],
      [pin(0, 'gone-id'), '/server/srv-aaaaaaaa'],
      [pin(7, 'gone-id'), '/server/gone-id'],
      [pin(7, ''), '/server/7'],
    ];
    for (const [entry, route] of cases) expect(pinnedRoute(entry, servers), JSON.stringify(entry)).toBe(route);
    expect(isRouteActive('/server/abc/addons', '/server/abc')).toBe(true);
    expect(isRouteActive('/server/abcd', '/server/abc')).toBe(false);
  });

  it('unpins every entry with the same key', () => {
    const list = [pin(0, 'a'), pin(1, 'b'), pin(2, 'a'), pin(3, ''), pin(4, '')];
    expect(withoutPin(list, pin(9, 'a')).map((e) => e.index)).toEqual([1, 3, 4]);
    expect(withoutPin(list, pin(3, '')).map((e) => e.index)).toEqual([0, 1, 2, 4]);
  });

  it('drops entries of deleted servers and stores the trimmed list', async () => {
    const storage = memoryStorage({ pinnedServers: JSON.stringify([pin(0, 'srv-aaaaaaaa'), pin(1, 'deleted-x'), pin(2, 'srv-cccccccc')]) });
    const user = { id: 5 };
    const current = [{ s_id: 'srv-cccccccc', s_name: 'Three', s_order: 0 }, { s_id: 'srv-aaaaaaaa', s_name: 'One', s_order: 1 }];
    const { pinned } = await loadPinnedList(user, async () => current, storage);
    expect(pinned.map((p) => [p.s_id, p.index, p.name])).toEqual([
      ['srv-aaaaaaaa', 1, 'One'],
      ['srv-cccccccc', 0, 'Three'],
    ]);
    expect(JSON.parse(storage.data.get('pinnedServers')!)).toEqual(pinned);
  });

  it('drops every entry once no server is left, and stores the empty list', async () => {
    const storage = memoryStorage({ pinnedServers: JSON.stringify([pin(0, 'srv-aaaaaaaa'), pin(1, '')]) });
    expect((await loadPinnedList({ id: 5 }, async () => [], storage)).pinned).toEqual([]);
    expect(storage.data.get('pinnedServers')).toBe('[]');
  });

  it('keeps the stored list when servers cannot be loaded; nothing stored gives nothing', async () => {
    const stored = [pin(0, 'srv-aaaaaaaa')];
    const storage = memoryStorage({ pinnedServers_guest: JSON.stringify(stored) });
    const guest = { id: 'guest', isGuest: true };
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect((await loadPinnedList(guest, async () => Promise.reject(new Error('io')), storage)).pinned).toEqual(stored);
    const load = vi.fn(async () => []);
    expect((await loadPinnedList({ id: 5 }, load, memoryStorage())).pinned).toEqual([]);
    expect(load).not.toHaveBeenCalled();
    expect((await loadPinnedList({ id: 5 }, load, memoryStorage({ pinnedServers: 'nope' }))).pinned).toEqual([]);
    error.mockRestore();
  });
});
