import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { groupingText, normalizeGrouping } from './logic/grouping';
import { loadGrouping, useAddonFolders, type FolderFiles } from './useAddonFolders';

const file = (key: string) => `/data/addon-grouping-wotlk-${key}.json`;

function fakeFiles(initial: Record<string, unknown>, hold?: string) {
  const disk = new Map(Object.entries(initial).map(([k, v]) => [file(k), JSON.stringify(v)]));
  const writes: Array<{ path: string; text: string }> = [];
  let release: () => void = () => undefined;
  const held = new Promise<void>((r) => (release = r));
  const files: FolderFiles = {
    getUserDataPath: () => '/data',
    fileExists: async (p) => disk.has(p),
    readFile: async (p) => {
      if (hold && p === file(hold)) await held;
      return disk.get(p)!;
    },
    overwriteFile: async (p, text) => {
      writes.push({ path: p, text });
      disk.set(p, text);
    },
    deleteFile: async (p) => void disk.delete(p),
  };
  return { files, disk, writes, release };
}

afterEach(() => vi.useRealTimers());

describe('folders kept under the list position', () => {
  it('are merged into the server file once, keeping both', async () => {
    const { files, disk } = fakeFiles({
      'srv-9': { folders: [{ id: 'f1', name: 'Raid', color: '#28a745' }], addons: { '12': { folderIds: ['f1'] } } },
      '2': { folders: [{ id: 'f2', name: 'PvP', color: '#dc3545' }], addons: { '12': { folderIds: ['f2'] }, '34': { folderIds: ['f2'] } } },
    });
    const { data } = await loadGrouping(files, 'wotlk', 'srv-9', '2');
    expect(data.folders.map((f) => [f.id, f.addonIds])).toEqual([
      ['f1', ['12']],
      ['f2', ['12', '34']],
    ]);
    expect(normalizeGrouping(JSON.parse(disk.get(file('srv-9'))!))).toEqual(data);
    expect(disk.has(file('2'))).toBe(false);
    // A second load finds nothing more to adopt.
    expect((await loadGrouping(files, 'wotlk', 'srv-9', '2')).data).toEqual(data);
  });

  it('become the server file when it has none yet', async () => {
    const position = { folders: [{ id: 'f2', name: 'PvP', color: '#dc3545' }], addons: { '34': { folderIds: ['f2'] } } };
    const { files, disk } = fakeFiles({ '0': position });
    const { data } = await loadGrouping(files, 'wotlk', 'srv-1', '0');
    expect(data).toEqual(normalizeGrouping(position));
    expect(disk.get(file('srv-1'))).toBe(groupingText(data));
  });
});

describe('switching servers', () => {
  it('never writes the old server folders into the new server file before it loaded', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { files, writes, release } = fakeFiles({ a: { folders: [{ id: 'fa', name: 'A only', color: '#28a745' }], addons: {} }, b: { folders: [], addons: {} } }, 'b');
    const hook = renderHook(({ id }) => useAddonFolders('wotlk', id, undefined, files), { initialProps: { id: 'a' } });
    await waitFor(() => expect(hook.result.current.isLoaded).toBe(true));
    hook.rerender({ id: 'b' });
    expect(hook.result.current.metadata.folders).toEqual([]);
    act(() => void hook.result.current.createFolder('Early', '#4371e0'));
    act(() => hook.result.current.setAddonFolders('12', ['fa']));
    await act(async () => void vi.advanceTimersByTime(400));
    expect(writes).toEqual([]);
    await act(async () => release());
    await waitFor(() => expect(hook.result.current.isLoaded).toBe(true));
    act(() => void hook.result.current.createFolder('B folder', '#4371e0'));
    await act(async () => void vi.advanceTimersByTime(400));
    expect(writes.map((w) => [w.path, JSON.parse(w.text).folders.map((f: { name: string }) => f.name)])).toEqual([[file('b'), ['B folder']]]);
  });
});
