import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DownloadsController } from '../downloads/DownloadsStore';
import type { InstalledAddonEntry } from '../scan/types';
import { parseSerializedPHPArray, updateDefaultAddonSilently, type DefaultUpdateDeps } from './silentDefaultUpdate';

const context = (downloadsContext: DownloadsController) => ({ user: {}, downloadsContext, signal: new AbortController().signal });

function deps(over: Partial<DefaultUpdateDeps> = {}) {
  return {
    installAddon: vi.fn(async () => true),
    updateRepoAddon: vi.fn(async () => undefined),
    acquireInstallSlot: vi.fn(() => true),
    releaseInstallSlot: vi.fn(),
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
