import { describe, expect, it, vi } from 'vitest';
import type { PinnedServer } from '../store/pinnedServers';
import type { ServerRecord } from '../store/serverRecord';
import { ServerNotDeletable, deleteServerWithPins, persistServerOrder, toggleServerPin, type ServersPageDeps } from './serversActions';

const USER = { id: 7 };
const A: ServerRecord = { s_id: 'server-aaa', s_name: 'A' };
const B: ServerRecord = { s_id: 'server-bbb', s_name: 'B' };
const C: ServerRecord = { s_id: 'server-ccc', s_name: 'C' };
const pin = (s: ServerRecord, index: number): PinnedServer => ({ index, s_id: s.s_id!, name: s.s_name!, logo: 'public/default-image.jpg' });

function deps(pins: PinnedServer[], store: Partial<ServersPageDeps['store']> = {}) {
  let saved = pins;
  const d = {
    store: {
      loadServers: vi.fn(async () => [A, B, C]),
      deleteServer: vi.fn(async () => [A, C]),
      replaceServers: vi.fn(async (_u: unknown, list: ServerRecord[]) => list),
      ...store,
    },
    readPins: () => saved,
    writePins: vi.fn((_u: unknown, list: PinnedServer[]) => ((saved = list), true)),
    pinsChanged: vi.fn(),
    pins: () => saved,
  };
  return d;
}

describe('persistServerOrder', () => {
  it('numbers the records in their new order and moves the pins with them', async () => {
    const d = deps([pin(A, 0), pin(C, 2)]);
    await persistServerOrder(d, USER, [C, A, B]);
    expect(d.store.replaceServers).toHaveBeenCalledWith(USER, [
      { ...C, s_order: 0 },
      { ...A, s_order: 1 },
      { ...B, s_order: 2 },
    ]);
    expect(d.pins().map((p) => [p.s_id, p.index])).toEqual([
      ['server-aaa', 1],
      ['server-ccc', 0],
    ]);
    expect(d.pinsChanged).toHaveBeenCalledOnce();
  });

  it('leaves the pins alone when the order could not be saved', async () => {
    const d = deps([pin(A, 0)], { replaceServers: vi.fn(async () => Promise.reject(new Error('disk full'))) });
    await expect(persistServerOrder(d, USER, [B, A, C])).rejects.toThrow('disk full');
    expect(d.writePins).not.toHaveBeenCalled();
    expect(d.pinsChanged).not.toHaveBeenCalled();
  });
});

describe('deleteServerWithPins', () => {
  it('drops the deleted server pin and re-indexes the rest', async () => {
    const d = deps([pin(B, 1), pin(C, 2)]);
    await deleteServerWithPins(d, USER, B);
    expect(d.store.deleteServer).toHaveBeenCalledWith(USER, 'server-bbb');
    expect(d.pins()).toEqual([{ ...pin(C, 1) }]);
    expect(d.pinsChanged).toHaveBeenCalledOnce();
  });

  it.each<[string, ServerRecord, unknown]>([
    ['a record without an id', { s_name: 'x' }, USER],
    ['no user', A, null],
  ])('refuses %s without touching the store', async (_name, server, user) => {
    const d = deps([]);
    await expect(deleteServerWithPins(d, user as typeof USER, server)).rejects.toBeInstanceOf(ServerNotDeletable);
    expect(d.store.deleteServer).not.toHaveBeenCalled();
  });
});

describe('toggleServerPin', () => {
  it('writes and announces a pin, but not a refused sixth one', () => {
    const d = deps([]);
    expect(toggleServerPin(d, USER, A, 0)).toBe('pinned');
    expect(d.pinsChanged).toHaveBeenCalledOnce();
    const full = deps(Array.from({ length: 5 }, (_, i) => ({ index: i, s_id: `server-00${i}`, name: '', logo: '' })));
    expect(toggleServerPin(full, USER, A, 0)).toBe('full');
    expect(full.writePins).not.toHaveBeenCalled();
    expect(full.pinsChanged).not.toHaveBeenCalled();
  });

  it('reports a pin or unpin that could not be stored, and tells no one', () => {
    const d = deps([pin(A, 0)]);
    d.writePins.mockReturnValue(false);
    expect(toggleServerPin(d, USER, B, 1)).toBe('notStored');
    expect(toggleServerPin(d, USER, A, 0)).toBe('notStored');
    expect(d.pinsChanged).not.toHaveBeenCalled();
  });
});
