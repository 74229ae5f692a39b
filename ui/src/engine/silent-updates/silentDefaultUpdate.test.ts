import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DownloadsController } from '../downloads/DownloadsStore';
import type { InstallQueueEntry } from '../install-queue/AddonInstallQueue';
import type { InstalledAddonEntry } from '../scan/types';
import { parseSerializedPHPArray, updateDefaultAddonSilently, type DefaultUpdateDeps } from './silentDefaultUpdate';

const context = (downloadsContext: DownloadsController) => ({ user: {}, downloadsContext, signal: new AbortController().signal });

function deps(over: Partial<DefaultUpdateDeps> = {}) {
  return {
    installAddon: vi.fn(async () => true),
    updateRepoAddon: vi.fn(async () => undefined),
    acquireInstallSlot: vi.fn(() => true),
    releaseInstallSlot: vi.fn(),
    installSlots: vi.fn((): InstallQueueEntry[] => []),
    fingerprint: vi.fn(async () => ({ type: 'unknown', value: null })),
    mediaUrl: (id: unknown) => (id ? `https://site.example/wp-json/wp/v2/media/${String(id)}` : null),
    now: () => 1000,
    yieldToPage: async () => undefined,
    ...over,
  } satisfies DefaultUpdateDeps;
}

function downloads() {
  return { addDownload: vi.fn(), updateDownload: vi.fn(), removeDownload: vi.fn(), completeDownload: vi.fn(), downloads: {}, activeDownloads: [] } satisfies DownloadsController;
}

const catalogEntry = (folders: unknown) => ({ id: 42, title: 'Quest', custom_fields: { folder_list: folders, file: 'x.zip' } }) as unknown as InstalledAddonEntry;

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('updateDefaultAddonSilently', () => {
  it('reinstalls a catalogue addon silently in a slot of its own and frees the slot even when it fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const d = deps({ installAddon: vi.fn(async () => Promise.reject(new Error('bad archive'))) });
    await expect(updateDefaultAddonSilently(d, catalogEntry([['Quest', '1']]), { s_name: 'Home', s_version: 'wotlk' }, '/g', {}, context(downloads()))).rejects.toThrow('bad archive');
    expect(d.acquireInstallSlot).toHaveBeenCalledWith('silent-42-1000', { addonId: 42, gameDir: '/g', silent: true });
    const call = vi.mocked(d.installAddon).mock.calls[0] as unknown[];
    expect(call.slice(1, 4)).toEqual([null, true, false]);
    expect(call[4]).toMatchObject({ gameDir: '/g', serverName: 'Home', silent: true, skipRefresh: true });
    expect(d.releaseInstallSlot).toHaveBeenCalledWith('silent-42-1000', { gameDir: '/g', addonId: 42 });
  });

  it('refuses an addon without a main folder', async () => {
    const d = deps();
    await expect(updateDefaultAddonSilently(d, catalogEntry([['Quest', '0']]), {}, '/g', {}, context(downloads()))).rejects.toThrow('Main folder missing for Quest');
    expect(d.installAddon).not.toHaveBeenCalled();
  });

  it('marks a failed repository update in the downloads list and clears it 3 s later', async () => {
    vi.useFakeTimers();
    const list = downloads();
    const d = deps({ updateRepoAddon: vi.fn(async () => Promise.reject(new Error('git failed'))) });
    const repo = { id: 0, title: 'Repo', repoImport: true, featured_media: 9 } as unknown as InstalledAddonEntry;
    await expect(updateDefaultAddonSilently(d, repo, {}, '/g', {}, context(list))).rejects.toThrow('git failed');
    expect(list.addDownload).toHaveBeenCalledWith('silent-repo-Repo-1000', expect.objectContaining({ image: 'https://site.example/wp-json/wp/v2/media/9', serverName: 'Unknown', step: 'Preparing update...' }));
    expect(list.updateDownload).toHaveBeenCalledWith('silent-repo-Repo-1000', { status: 'error', step: 'git failed' });
    await vi.advanceTimersByTimeAsync(3_000);
    expect(list.removeDownload).toHaveBeenCalledWith('silent-repo-Repo-1000');
  });

  describe('a repository install', () => {
    const repo = { id: 0, title: 'Pack', repoImport: true, custom_fields: { folder_list: [['Pack', '1'], ['Pack_Core', '0']] } } as unknown as InstalledAddonEntry;
    const slot = (gameDir: string, folderNames: string[]) => ({ id: 'repo-Pack', status: 'downloading', progress: 0, step: '', gameDir, folderNames });

    it.each([
      { outcome: 'succeeded', update: async () => undefined },
      { outcome: 'failed', update: async () => Promise.reject(new Error('git failed')) },
    ])('holds an install slot while it updates and frees it once it $outcome', async ({ update }) => {
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      const d = deps();
      vi.mocked(d.updateRepoAddon).mockImplementation(async () => {
        expect(d.acquireInstallSlot).toHaveBeenCalledWith('silent-Pack-1000', { gameDir: '/g', silent: true, folderNames: ['Pack', 'Pack_Core'] });
        expect(d.releaseInstallSlot).not.toHaveBeenCalled();
        await update();
      });
      await updateDefaultAddonSilently(d, repo, {}, '/g', {}, context(downloads())).catch(() => undefined);
      expect(d.updateRepoAddon).toHaveBeenCalledTimes(1);
      expect(d.releaseInstallSlot).toHaveBeenCalledWith('silent-Pack-1000', { gameDir: '/g' });
    });

    it.each([
      { name: 'leaves it to the page when the page is updating it', slots: [slot('/g', ['Pack', 'Pack_Core'])], runs: false },
      { name: 'runs when a slot in another game folder holds the same folder', slots: [slot('/other', ['Pack'])], runs: true },
      { name: 'runs when a slot of the same folder holds other folders', slots: [slot('/g', ['Bags'])], runs: true },
    ])('$name', async ({ slots, runs }) => {
      const d = deps({ installSlots: vi.fn(() => slots) });
      expect(await updateDefaultAddonSilently(d, repo, {}, '/g', {}, context(downloads()))).toBe(runs);
      expect(d.updateRepoAddon).toHaveBeenCalledTimes(runs ? 1 : 0);
    });
  });

  it('never touches an addon with updates disabled', async () => {
    const d = deps();
    expect(await updateDefaultAddonSilently(d, { ...catalogEntry([['Quest', '1']]), disableUpdates: true }, {}, '/g', {}, context(downloads()))).toBe(false);
    expect(d.installAddon).not.toHaveBeenCalled();
  });
});

describe('parseSerializedPHPArray', () => {
  it.each<[unknown, number[]]>([
    [[3, '4'], [3, 4]],
    ['a:2:{i:0;i:12;i:1;i:7;}', [12, 7]],
    [null, []],
  ])('%j gives %j', (value, out) => {
    expect(parseSerializedPHPArray(value)).toEqual(out);
  });
});
