import { describe, expect, it, vi } from 'vitest';
import { searchClassicAddons } from './browseSearch';
import { classicArchiveName, downloadPercent } from './classicDownload';
import { buildForgeCdnUrls, CurseForgeService, type CurseForgeCommands } from './CurseForgeService';
import { fetchInstallFiles } from './fetchFiles';
import { chooseInstallFile, findUpdateCandidate } from './fileChoice';
import { CurseForgeVersionTable } from './versionTable';
import { pickClassicAddonFolders, gameFolderFromPath } from './ClassicTracking';

const wotlk = CurseForgeVersionTable['wotlk-classic']!;
const file = (id: number, releaseType: number, fileDate: string, gameVersions = ['3.4.3']) => ({ id, releaseType, fileDate, gameVersions });

describe('file choice', () => {
  const release = file(10, 1, '2024-01-01');
  const newerBeta = file(20, 2, '2024-06-01');
  const newestAlpha = file(30, 3, '2024-09-01');

  it.each([
    ['a plain install takes the release over a newer beta', [newerBeta, release], undefined, 10],
    ['a reinstall tracked as release takes the release', [newestAlpha, newerBeta, release], 1, 10],
    ['a reinstall tracked as beta takes the newest release or beta, never an alpha', [newestAlpha, newerBeta, file(5, 1, '2023-01-01')], 2, 5],
    ['a reinstall tracked as beta with only a beta and an alpha takes the beta', [newestAlpha, newerBeta], 2, 20],
  ])('%s', (_name, files, tracked, expected) => {
    expect(chooseInstallFile(files, { expansion: 'wotlk-classic', entry: wotlk, trackedReleaseType: tracked }).id).toBe(expected);
  });

  it('names the versions on offer when no file fits the expansion', () => {
    expect(() => chooseInstallFile([file(1, 1, '2024-01-01', ['1.15.2']), file(2, 1, '2024-01-01', ['1.15.2', '2.5.4'])], { expansion: 'wotlk-classic', entry: wotlk })).toThrow(
      'No compatible files found for wotlk-classic. Available versions: 1.15.2, 2.5.4. This addon may not support wotlk-classic yet.',
    );
    expect(() => chooseInstallFile([release], { expansion: 'wotlk-classic', entry: wotlk, targetVersion: '3.4.0' })).toThrow('No files available for version 3.4.0');
  });

  it.each([
    ['release tracked: a newer beta is no update', 1, [newerBeta, release], null],
    ['beta tracked: a newer beta is, an alpha never', 2, [newestAlpha, newerBeta], 20],
    ['alpha tracked: anything newer', 3, [newestAlpha, newerBeta], 20],
  ])('update check, %s', (_name, tracked, files, expected) => {
    expect(findUpdateCandidate(files, 10, tracked)?.id ?? null).toBe(expected);
  });
});

describe('files request', () => {
  const service = (answers: Array<unknown[] | Error>) => {
    const calls: Array<number | null | undefined> = [];
    const times: number[] = [];
    return {
      calls,
      times,
      getAddonFiles: vi.fn(async (_id: unknown, typeId?: number | null) => {
        calls.push(typeId);
        times.push(Date.now());
        const next = answers.shift() ?? [];
        if (next instanceof Error) throw next;
        return next as Record<string, unknown>[];
      }),
    };
  };

  it('with files in the search record asks at most twice and never pauses', async () => {
    const s = service([[], []]);
    const sleep = vi.fn(async () => undefined);
    const collected = [{ id: 7, fileName: 'a.zip', displayName: 'A', gameVersions: ['3.4.3'], downloadUrl: null, modules: [] }];
    const files = await fetchInstallFiles({ service: s, addonId: 1, typeId: 73713, expansion: 'wotlk-classic', collected, sleep });
    expect(s.calls).toEqual([73713, null]);
    expect(sleep).not.toHaveBeenCalled();
    expect(files.map((f) => f.id)).toEqual([7]);
  });

  it('without them pauses 5, 7.5, 11.25 and 16.875 s in each loop, on fake timers', async () => {
    vi.useFakeTimers();
    try {
      const s = service([]);
      const steps: string[] = [];
      const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
      const run = fetchInstallFiles({ service: s, addonId: 1, typeId: 73713, expansion: 'wotlk-classic', collected: [], sleep, report: { retrying: (k, a, m) => steps.push(`${k} ${a}/${m}`) } });
      const outcome = run.catch((e: Error) => e);
      await vi.advanceTimersByTimeAsync(2 * (5000 + 7500 + 11250 + 16875));
      const gaps = s.times.slice(1).map((t, i) => t - s.times[i]!);
      expect(gaps).toEqual([5000, 7500, 11250, 16875, 0, 5000, 7500, 11250, 16875]);
      const error = await outcome;
      expect(s.calls).toEqual([73713, 73713, 73713, 73713, 73713, null, null, null, null, null]);
      expect(steps.slice(0, 4)).toEqual(['retryingAPICall 2/5', 'retryingAPICall 3/5', 'retryingAPICall 4/5', 'retryingAPICall 5/5']);
      expect(steps[4]).toBe('retryingWithoutFilter 2/5');
      expect((error as Error).message).toBe(
        'No files available for wotlk-classic after 5 attempts. This may be a temporary CurseForge API issue - please try again in a few minutes.',
      );
    } finally {
      vi.useRealTimers();
    }
  });

  it('reports the remembered failure and gives collected names to answered files without one', async () => {
    const failing = service([new Error('CurseForge API error: 503'), []]);
    const collected = [{ id: 7, fileName: 'a.zip', displayName: 'A', gameVersions: [], downloadUrl: null, modules: [] }];
    const merged = await fetchInstallFiles({ service: service([[{ id: 7, displayName: 'A 1.0' }, { id: 8, fileName: 'b.zip' }]]), addonId: 1, typeId: 1, expansion: 'x', collected, sleep: async () => undefined });
    expect(merged.map((f) => [f.id, f.fileName])).toEqual([[7, 'a.zip'], [8, 'b.zip']]);
    await expect(fetchInstallFiles({ service: failing, addonId: 1, typeId: 1, expansion: 'x', collected: [], sleep: async () => undefined })).rejects.toThrow(
      /^Failed to fetch addon files after 5 attempts: CurseForge API error: 503\./,
    );
  });
});

describe('download addresses', () => {
  it('builds the CDN paths of file id 123 with the blank raw, then encoded', () => {
    expect(buildForgeCdnUrls(123, 'My Addon.zip')).toEqual([
      'https://edge.forgecdn.net/files/0/123/My Addon.zip',
      'https://mediafiles.forgecdn.net/files/0/123/My Addon.zip',
      'https://media.forgecdn.net/files/0/123/My Addon.zip',
      'https://edge.forgecdn.net/files/0/123/My%20Addon.zip',
      'https://mediafiles.forgecdn.net/files/0/123/My%20Addon.zip',
    ]);
    expect(buildForgeCdnUrls(4567890, 'a.zip')[0]).toBe('https://edge.forgecdn.net/files/4567/890/a.zip');
    expect(buildForgeCdnUrls(0, 'a.zip')).toEqual([]);
    expect(buildForgeCdnUrls(5, '')).toEqual([]);
  });

  it('orders the file URL, the API URL and the CDN paths without repeats; an API failure is skipped', async () => {
    const cmd = { curseforge_download_url: vi.fn(async () => ' https://edge.forgecdn.net/files/0/123/a.zip ') } as unknown as CurseForgeCommands;
    const urls = await new CurseForgeService(cmd).resolveDownloadUrls(9, { id: 123, fileName: 'a.zip', downloadUrl: 'https://example.test/a.zip' });
    expect(urls).toEqual(['https://example.test/a.zip', ...buildForgeCdnUrls(123, 'a.zip').filter((u) => !u.endsWith('%20'))].filter((u, i, all) => all.indexOf(u) === i));
    const failing = { curseforge_download_url: vi.fn(async () => Promise.reject(new Error('down'))) } as unknown as CurseForgeCommands;
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(await new CurseForgeService(failing).resolveDownloadUrls(9, { id: 123, fileName: 'a b.zip' })).toEqual(buildForgeCdnUrls(123, 'a b.zip'));
  });

  it('stores archives under a cleaned name and scales progress into 0..90', () => {
    expect(classicArchiveName(42, 1000, 'dir/My Addon (v1).ZIP')).toBe('cf-42-1000-My_Addon_v1_.ZIP');
    expect(classicArchiveName(undefined, 1, '../../evil')).toBe('cf-addon-1-evil.zip');
    expect(downloadPercent(50, 100, 0)).toBe(45);
    expect(downloadPercent(50, 0, 0, 200)).toBe(23);
    expect(downloadPercent(10, 0, 120)).toBe(90);
    expect(downloadPercent(3 * 128 * 1024, 0, 0)).toBe(14);
    expect(downloadPercent(1e9, 0, 0)).toBe(85);
  });

  it('collects latest files and index entries, dropping nameless and repeated ids', () => {
    const files = new CurseForgeService({} as CurseForgeCommands).collectAddonFiles({
      latestFiles: [{ id: 1, fileName: 'a.zip', gameVersions: ['3.4.3'] }, { id: 0, fileName: 'zero.zip' }],
      latestFilesIndexes: [{ fileId: 1, filename: 'dup.zip' }, { fileId: 2, filename: 'b.zip', gameVersion: '3.4.2', releaseType: 2 }, { fileId: 3 }],
    });
    expect(files.map((f) => [f.id, f.fileName, f.gameVersions])).toEqual([[1, 'a.zip', ['3.4.3']], [2, 'b.zip', ['3.4.2']]]);
  });
});

describe('browse search', () => {
  it('sends one request per category and shows the union, counting the larger total', async () => {
    const search = vi.fn(async (p: Record<string, unknown>) =>
      p.categoryId === 1 ? { addons: [{ id: 1 }, { id: 2 }], pagination: { totalCount: 45 } } : { addons: [{ id: 2 }, { id: 3 }], pagination: { totalCount: 21 } },
    );
    const result = await searchClassicAddons(search, { expansion: 'wotlk-classic', page: 2, text: 'dbm', categoryIds: [1, 2], sortField: 2 });
    expect(search).toHaveBeenCalledTimes(2);
    expect(search.mock.calls[0]![0]).toEqual({ gameVersion: 'wotlk-classic', searchFilter: 'dbm', categoryId: 1, sortField: 2, sortOrder: 'desc', index: 20, pageSize: 20 });
    expect(result).toMatchObject({ totalCount: 45, totalPages: 3, answered: true });
    expect(result.addons.map((a) => a.id)).toEqual([1, 2, 3]);
    const none = await searchClassicAddons(async () => null, { expansion: 'wotlk-classic', page: 1, text: '', categoryIds: [], sortField: 2 });
    expect(none).toEqual({ addons: [], totalCount: 0, totalPages: 1, answered: false });
  });
});

describe('folder picking', () => {
  it.each([
    ['new folders win', { extractedFolders: ['A', 'A', 'B'], moduleFolders: ['X'], existingFolders: ['A', 'B', 'X'] }, ['A', 'B']],
    ['else the file modules that exist', { extractedFolders: [], moduleFolders: ['X', 'Gone'], existingFolders: ['X', 'Y'] }, ['X']],
    ['else a name match, with "_" suffixes', { extractedFolders: [], moduleFolders: [], existingFolders: ['Deadly-Boss-Mods', 'deadlybossmods_Options', 'Other'], addonName: 'Deadly Boss Mods' }, ['Deadly-Boss-Mods', 'deadlybossmods_Options']],
    ['names that could leave AddOns are never picked', { extractedFolders: ['..', '.hidden', 'ok'], moduleFolders: [], existingFolders: [] }, ['ok']],
  ])('%s', (_n, args, expected) => {
    expect(pickClassicAddonFolders(args)).toEqual(expected);
  });

  it.each([
    ['/games/wow/Wow.exe', '/games/wow'],
    ['/games/wow/WOW.EXE', '/games/wow'],
    ['/games/wow///', '/games/wow'],
    ['', null],
  ])('game folder of %s', (input, expected) => {
    expect(gameFolderFromPath(input)).toBe(expected);
  });
});
