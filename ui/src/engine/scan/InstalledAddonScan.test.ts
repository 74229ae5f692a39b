import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ADDONS, GAME, catalogAddon, fakeBackend, fakeGame, scanDeps } from '../../test/engineScanFixture';
import { AddonInstallQueue } from '../install-queue/AddonInstallQueue';
import { InstalledAddonScanner, type ScanOptions } from './InstalledAddonScan';
import { MISS_TTL_MS } from './missCache';

const T0 = Date.parse('2024-06-01T12:00:00.000Z');

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
});

function options(extra: Partial<ScanOptions> = {}): ScanOptions {
  return {
    currentExpansion: 'wotlk',
    showToastMessage: vi.fn(),
    setScanningAddons: vi.fn(),
    setModalQueue: vi.fn(),
    setCurrentModalData: vi.fn(),
    setShowAddonSelectionModal: vi.fn(),
    ...extra,
  };
}

describe('matching', () => {
  it('matches a tracked id regardless of the folder name', async () => {
    const { files } = fakeGame({ Foo: { tracking: 'ID: 123\nFilename: a.zip', toc: '3.1' } });
    const catalogue = [catalogAddon(123, ['Bar']), catalogAddon(9, ['Foo'])];
    const scanner = new InstalledAddonScanner(scanDeps(files, catalogue));
    const result = await scanner.scanInstalledAddons(GAME, options());
    expect(Object.keys(result)).toEqual(['Foo']);
    expect(result['Foo']).toMatchObject({ id: 123, localVersion: '3.1', storedFilename: 'a.zip', corrupted: true, missingFolders: ['Bar'] });
  });

  it('matches by name after a 404 and does not ask again for 30 minutes', async () => {
    let now = T0;
    const { files, written } = fakeGame({ Foo: { tracking: 'ID: 123\nFilename: a.zip' } });
    const http = fakeBackend([], [123]);
    const scanner = new InstalledAddonScanner(scanDeps(files, [catalogAddon(9, ['Foo'])], { http, now: () => now }));
    const first = await scanner.scanInstalledAddons(GAME, options());
    expect(first['Foo']?.id).toBe(9);
    expect(http.urls).toEqual(['https://b.test/wp-json/wp/v2/wotlk-addons/123']);
    // The folder has a tracking file of its own: the scan leaves it alone.
    expect(written).toEqual([]);
    now += MISS_TTL_MS - 1;
    await scanner.scanInstalledAddons(GAME, options());
    expect(http.urls).toHaveLength(1);
    now += 1;
    await scanner.scanInstalledAddons(GAME, options());
    expect(http.urls).toHaveLength(2);
  });

  it('adds an id the catalogue lacks from the backend, and retries other failures next scan', async () => {
    const { files } = fakeGame({ Foo: { tracking: 'ID: 50\nFilename: f.zip' }, Baz: { tracking: 'ID: 51\nFilename: b.zip' } });
    const http = fakeBackend([catalogAddon(50, ['Foo'])]);
    const scanner = new InstalledAddonScanner(scanDeps(files, [catalogAddon(1, ['Other'])], { http }));
    const result = await scanner.scanInstalledAddons(GAME, options());
    expect(result['Foo']?.id).toBe(50);
    expect(result['Baz']).toBeUndefined();
    await scanner.scanInstalledAddons(GAME, options());
    expect(http.urls.filter((u) => u.endsWith('/51'))).toHaveLength(2);
    expect(http.urls.filter((u) => u.endsWith('/50'))).toHaveLength(1);
  });

  it('matches an untracked main folder of exactly one addon and writes its tracking file', async () => {
    const { files, written, trackingPath } = fakeGame({ Foo: {}, Foo_Options: {} });
    const scanner = new InstalledAddonScanner(scanDeps(files, [catalogAddon(7, ['Foo', 'Foo_Options', '../Evil'])], { now: () => T0 }));
    const result = await scanner.scanInstalledAddons(GAME, options());
    expect(Object.keys(result)).toEqual(['Foo']);
    expect(result['Foo']).toMatchObject({ corrupted: false, missingFolders: [] });
    expect(written).toEqual([
      {
        path: trackingPath('Foo'),
        content: 'ID: 7\nFolders: Foo,Foo_Options\nFilename: addon-7.zip\nUpdatedAt: 2024-06-01T12:00:00.000Z',
      },
    ]);
  });

  it('offers one selection group for a folder two addons claim, unless the folder was skipped', async () => {
    const catalogue = [catalogAddon(1, ['Shared']), catalogAddon(2, ['Shared'])];
    const asking = fakeGame({ Shared: {} });
    const opts = options();
    const result = await new InstalledAddonScanner(scanDeps(asking.files, catalogue)).scanInstalledAddons(GAME, opts);
    expect(result).toEqual({});
    const groups = [{ folderName: 'Shared', addons: catalogue }];
    expect(opts.setModalQueue).toHaveBeenCalledWith(groups);
    expect(opts.setCurrentModalData).toHaveBeenCalledWith(groups[0]);
    expect(opts.setShowAddonSelectionModal).toHaveBeenCalledWith(true);
    expect(asking.written).toEqual([]);

    const skipping = fakeGame({ Shared: {} });
    const skipOpts = options({ skippedAddonFolders: new Set(['Shared']) });
    const chosen = await new InstalledAddonScanner(scanDeps(skipping.files, catalogue)).scanInstalledAddons(GAME, skipOpts);
    expect(chosen['Shared']?.id).toBe(1);
    expect(skipOpts.setShowAddonSelectionModal).toHaveBeenCalledWith(false);
  });

  it('lets a busy install win a contested folder and writes no tracking file for it', async () => {
    const { files, written } = fakeGame({ Shared: {} });
    const slots = [{ id: '2', status: 'downloading', progress: 0, step: '', addonId: 2, gameDir: `${GAME}/`, folderNames: ['Shared'] }];
    const scanner = new InstalledAddonScanner(scanDeps(files, [catalogAddon(1, ['Shared']), catalogAddon(2, ['Shared'])], { slots }));
    const result = await scanner.scanInstalledAddons(GAME, options());
    expect(result['Shared']?.id).toBe(2);
    expect(written).toEqual([]);
  });

  it.each([
    ['the page (folder) while the page scans its executable path', GAME, `${GAME}/Wow.exe`],
    ['the classic page (executable path) while a scan names the folder', `${GAME}/WoW.EXE`, `${GAME}/`],
  ])('sees an install slot taken by %s as busy', async (_name, slotPath, scanPath) => {
    const { files, written } = fakeGame({ Shared: {} });
    const queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
    queue.acquireInstallSlot('2', { addonId: 2, gameDir: slotPath, folderNames: ['Shared'] });
    const scanner = new InstalledAddonScanner({ ...scanDeps(files, [catalogAddon(1, ['Shared']), catalogAddon(2, ['Shared'])]), installSlots: () => queue.listInstallSlots() });
    const result = await scanner.scanInstalledAddons(scanPath, options());
    expect(result['Shared']?.id).toBe(2);
    expect(written).toEqual([]);
    expect(queue.listInstallSlots()[0]?.gameDir).toBe(GAME);
  });

  it('gives a folder shared by two installed variations to the main addon', async () => {
    const { files } = fakeGame({
      A_Var: { tracking: 'ID: 2\nFilename: v.zip' },
      B_Main: { tracking: 'ID: 1\nFilename: m.zip' },
      Libs: {},
    });
    const catalogue = [catalogAddon(1, ['B_Main', 'Libs']), catalogAddon(2, ['A_Var', 'Libs'], { variation: '1' }), catalogAddon(3, ['Libs'])];
    const result = await new InstalledAddonScanner(scanDeps(files, catalogue)).scanInstalledAddons(GAME, options());
    expect(Object.keys(result)).toEqual(['B_Main']);
  });

  it('keys a repository install over two folders by its first folder and refreshes the missing fingerprint', async () => {
    const repo = (fp: string) =>
      `ID: 0\nFolders: A,B,../Up\nRepoUrl: https://github.com/owner/tool\nRepoName: Tool\nRepoImport: true\nGitRef: wotlk\n${fp}`;
    const { files, written, trackingPath } = fakeGame({ A: { tracking: repo('GitFingerprint: abc1234'), toc: '1.5' }, B: { tracking: repo('') } });
    const catalogue = [catalogAddon(77, ['Tool'], { website_link: 'https://github.com/Owner/Tool', creator: 'Ann' })];
    const result = await new InstalledAddonScanner(scanDeps(files, catalogue)).scanInstalledAddons(GAME, options());
    expect(Object.keys(result)).toEqual(['A']);
    expect(result['A']).toMatchObject({
      id: 0,
      title: 'Tool',
      repoImport: true,
      localGitFingerprint: 'abc1234',
      localGitRef: 'wotlk',
      catalogMatched: true,
      corrupted: false,
      custom_fields: { folder_list: [['A', '1'], ['B', '0']], repo_import: 'true', git_ref: 'wotlk', catalog_id: '77', creator: 'Ann' },
    });
    expect(written).toEqual([{ path: trackingPath('B'), content: repo('').trim() + '\nGitFingerprint: abc1234' }]);
  });

  it('marks an addon whose listed folder is missing as corrupted', async () => {
    const { files } = fakeGame({ Foo: { tracking: 'ID: 4\nFilename: f.zip' } });
    const result = await new InstalledAddonScanner(scanDeps(files, [catalogAddon(4, ['Foo', 'Foo_Data'])])).scanInstalledAddons(GAME, options());
    expect(result['Foo']).toMatchObject({ corrupted: true, missingFolders: ['Foo_Data'] });
  });

  it('appends a missing Filename once', async () => {
    const game = fakeGame({ Foo: { tracking: 'ID: 4\nFolders: Foo' } });
    const scanner = new InstalledAddonScanner(scanDeps(game.files, [catalogAddon(4, ['Foo'])]));
    const first = await scanner.scanInstalledAddons(GAME, options());
    expect(first['Foo']?.storedFilename).toBe('addon-4.zip');
    expect(game.written.map((w) => w.content)).toEqual(['ID: 4\nFolders: Foo\nFilename: addon-4.zip']);
    await scanner.scanInstalledAddons(GAME, options());
    expect(game.written).toHaveLength(1);
  });

  it('reads a custom mark as a custom addon with updates disabled', async () => {
    const { files } = fakeGame({ Foo: { tracking: 'ID: 4\nFilename: custom-addon\nDisableUpdates: true\nCustomAddon: true' } });
    const result = await new InstalledAddonScanner(scanDeps(files, [catalogAddon(4, ['Foo'])])).scanInstalledAddons(GAME, options());
    expect(result['Foo']).toMatchObject({ title: 'Foo (Custom)', localVersion: 'Custom', customAddon: true, disableUpdates: true });
  });

  it('flags a GitHub-hosted addon whose repository moved on', async () => {
    const { files } = fakeGame({ Foo: { tracking: 'ID: 4\nFilename: f.zip\nGitFingerprint: old1234\nGitRef: main' } });
    const fetchGitHubFingerprint = vi.fn(async () => ({ type: 'commit', value: 'new5678' }));
    const catalogue = [catalogAddon(4, ['Foo'], { website_link: 'https://github.com/o/foo' })];
    const result = await new InstalledAddonScanner(scanDeps(files, catalogue)).scanInstalledAddons(GAME, options({ fetchGitHubFingerprint }));
    expect(fetchGitHubFingerprint).toHaveBeenCalledWith('o', 'foo', 'main');
    expect(result['Foo']).toMatchObject({ gitNeedsUpdate: true, corrupted: true });
  });
});

describe('scan runs', () => {
  it('refuses an AddOns folder outside the game folder', async () => {
    const { files } = fakeGame({ Foo: {} });
    files.resolveAddonsDir = async () => '/elsewhere/Interface/AddOns';
    const opts = options();
    expect(await new InstalledAddonScanner(scanDeps(files, [])).scanInstalledAddons(GAME, opts)).toEqual({});
    expect(opts.showToastMessage).toHaveBeenCalledWith('Invalid game directory.', 'danger');
  });

  it('answers empty and toasts when the folder scan fails', async () => {
    const { files } = fakeGame({});
    files.scanAddonFolderMetadata = async () => {
      throw { code: 'NOT_FOUND', message: 'missing' };
    };
    const opts = options();
    expect(await new InstalledAddonScanner(scanDeps(files, [])).scanInstalledAddons(GAME, opts)).toEqual({});
    expect(opts.showToastMessage).toHaveBeenCalledWith('Failed to refresh installed addons. Please try again.', 'danger');
    expect(opts.setScanningAddons).toHaveBeenLastCalledWith(false);
  });

  it('runs one scan at a time: same folder joins, another folder waits its turn', async () => {
    const { files } = fakeGame({ Foo: {} });
    const order: string[] = [];
    const real = files.scanAddonFolderMetadata!.bind(files);
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    files.scanAddonFolderMetadata = async (dir) => {
      order.push(`start ${dir}`);
      if (order.length === 1) await gate;
      const answer = await real(dir);
      order.push(`end ${dir}`);
      return answer;
    };
    const scanner = new InstalledAddonScanner(scanDeps(files, [catalogAddon(1, ['Foo'])]));
    const a = scanner.scanInstalledAddons(GAME, options());
    const b = scanner.scanInstalledAddons(`${GAME}/`, options());
    // The executable names the same folder: still one scan.
    expect(scanner.scanInstalledAddons(`${GAME}/Wow.exe`, options())).toBe(a);
    const c = scanner.scanInstalledAddons('/games/other', options());
    const d = scanner.scanInstalledAddons('/games/other', options());
    expect(b).toBe(a);
    expect(d).toBe(c);
    await new Promise((r) => setTimeout(r, 0));
    expect(order).toEqual([`start ${ADDONS}`]);
    release();
    await Promise.all([a, c]);
    expect(order).toEqual([`start ${ADDONS}`, `end ${ADDONS}`, 'start /games/other/Interface/AddOns', 'end /games/other/Interface/AddOns']);
    expect(scanner.isScanning()).toBe(false);
  });

  // A rescan asked after a change (an install) must see it: it may share only a scan that has not
  // read the folder yet.
  it('lets a caller join a scan only until it reads the folder, then runs after it', async () => {
    const { files, folders } = fakeGame({});
    const real = files.scanAddonFolderMetadata!.bind(files);
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    let reads = 0;
    files.scanAddonFolderMetadata = async (dir) => {
      const answer = await real(dir);
      if (++reads === 1) await gate;
      return answer;
    };
    const scanner = new InstalledAddonScanner(scanDeps(files, [catalogAddon(1, ['Foo'])]));
    const first = scanner.scanInstalledAddons(GAME, options());
    expect(scanner.scanInstalledAddons(GAME, options())).toBe(first);
    await vi.waitFor(() => expect(reads).toBe(1));
    folders.set('Foo', { toc: '1.0' });
    const after = scanner.scanInstalledAddons(GAME, options());
    expect(after).not.toBe(first);
    expect(scanner.scanInstalledAddons(GAME, options())).toBe(after);
    release();
    expect(Object.keys(await first)).toEqual([]);
    expect(Object.keys(await after)).toEqual(['Foo']);
    expect(reads).toBe(2);
  });

  it('writes tracking files in the extraction chain, after the job holding it', async () => {
    const { files, written } = fakeGame({ Foo: {}, Bar: { tracking: 'ID: 2' } });
    const queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
    let release!: () => void;
    const held = queue.runExclusive(() => new Promise<void>((r) => (release = r)));
    const scanner = new InstalledAddonScanner(scanDeps(files, [catalogAddon(1, ['Foo']), catalogAddon(2, ['Bar'])], { runExclusive: (task) => queue.runExclusive(task) }));
    const onMatchedAddons = vi.fn();
    const scanning = scanner.scanInstalledAddons(GAME, options({ onMatchedAddons }));
    await vi.waitFor(() => expect(onMatchedAddons).toHaveBeenCalled());
    await new Promise((r) => setTimeout(r, 10));
    expect(written).toEqual([]);
    release();
    await held;
    await scanning;
    expect(written.map((w) => w.path).sort()).toEqual([`${ADDONS}/Bar/Bar.kestrova`, `${ADDONS}/Foo/Foo.kestrova`]);
  });

  // Each repair was made from the text the scan read before it waited for the chain.
  it.each([
    ['a Filename repair', 'ID: 4\nFolders: Foo'],
    ['a fingerprint refresh', 'ID: 0\nFolders: Foo\nRepoUrl: https://github.com/o/foo\nRepoImport: true\n'],
    ['a new tracking file', undefined],
  ])('leaves %s unwritten when an install rewrote the tracking file while the scan waited', async (_name, tracking) => {
    const { files, folders, written } = fakeGame({ Foo: { tracking }, Other: { tracking: 'ID: 0\nFolders: Other\nRepoUrl: https://github.com/o/foo\nRepoImport: true\nGitFingerprint: abc1234' } });
    const queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
    let release!: () => void;
    const held = queue.runExclusive(() => new Promise<void>((r) => (release = r)));
    const scanner = new InstalledAddonScanner(scanDeps(files, [catalogAddon(4, ['Foo'])], { runExclusive: (task) => queue.runExclusive(task) }));
    const onMatchedAddons = vi.fn();
    const scanning = scanner.scanInstalledAddons(GAME, options({ onMatchedAddons }));
    await vi.waitFor(() => expect(onMatchedAddons).toHaveBeenCalled());
    const installed = 'ID: 4\nFolders: Foo\nFilename: addon-4-new.zip\nWordPressVersion: 3.0\nGitFingerprint: fff9999';
    folders.get('Foo')!.tracking = installed;
    release();
    await held;
    await scanning;
    expect(written).toEqual([]);
    expect(folders.get('Foo')!.tracking).toBe(installed);
  });

  // A silent scan reports nothing: a page joining it would never offer its selection dialog.
  it('lets a page scan wait for a silent scan of the same folder instead of joining it', async () => {
    const { files } = fakeGame({ Shared: {} });
    const catalogue = [catalogAddon(1, ['Shared']), catalogAddon(2, ['Shared'])];
    const scanner = new InstalledAddonScanner(scanDeps(files, catalogue));
    const background = scanner.scanInstalledAddons(GAME, options({ silent: true }));
    const page = options();
    const shown = scanner.scanInstalledAddons(`${GAME}/Wow.exe`, page);
    expect(shown).not.toBe(background);
    await shown;
    expect(page.setModalQueue).toHaveBeenCalledWith([{ folderName: 'Shared', addons: catalogue }]);
    expect(scanner.isScanning()).toBe(false);
  });

  it('reads the folders one by one when the native scan is not offered', async () => {
    const { files } = fakeGame({});
    delete files.scanAddonFolderMetadata;
    const texts: Record<string, string> = { [`${ADDONS}/Bar/.kestrova`]: 'ID: 2\nFilename: b.zip' };
    files.readDir = async () => ['Bar', 'Foo', '..'];
    files.readFile = async (p) => texts[p] ?? Promise.reject(Object.assign(new Error('missing'), { code: 'NOT_FOUND' }));
    files.readVersionFromToc = async (p) => (p.endsWith('Foo/Foo.toc') ? '4.0' : null);
    const written: string[] = [];
    files.overwriteFile = async (p) => void written.push(p);
    const result = await new InstalledAddonScanner(scanDeps(files, [catalogAddon(2, ['Baz']), catalogAddon(3, ['Foo'])])).scanInstalledAddons(GAME, options());
    expect(result['Bar']).toMatchObject({ id: 2, localVersion: '1.0.0' });
    expect(result['Foo']).toMatchObject({ id: 3, localVersion: '4.0' });
    expect(written).toEqual([`${ADDONS}/Foo/Foo.kestrova`]);
  });

  it('hands the matches to the page before writing tracking files', async () => {
    const { files, written } = fakeGame({ Foo: {} });
    const seenWrites: number[] = [];
    const onMatchedAddons = vi.fn(() => seenWrites.push(written.length));
    await new InstalledAddonScanner(scanDeps(files, [catalogAddon(1, ['Foo'])])).scanInstalledAddons(GAME, options({ onMatchedAddons }));
    expect(onMatchedAddons).toHaveBeenCalledWith({ Foo: expect.objectContaining({ id: 1 }) });
    expect(seenWrites).toEqual([0]);
    expect(written).toHaveLength(1);
  });
});
