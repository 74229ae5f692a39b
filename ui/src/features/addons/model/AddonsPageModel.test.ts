import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CatalogAddon } from '../../../engine/catalog/types';
import { AddonInstallQueue } from '../../../engine/install-queue/AddonInstallQueue';
import type { InstallOptions, SelectionInstallRequest } from '../../../engine/install';
import { NO_ADDON_IN_ARCHIVE } from '../../../engine/install/placement';
import { codedError } from '../../../engine/install/types';
import { UndoRegistry, purgeStaleUndo } from '../../../engine/install/undoRegistry';
import type { ScanOptions } from '../../../engine/scan';
import { InstalledAddonScanner } from '../../../engine/scan/InstalledAddonScan';
import type { InstalledAddonEntry, InstalledAddons } from '../../../engine/scan/types';
import { catalogAddon, fakeGame, scanDeps } from '../../../test/engineScanFixture';
import { needsUpdate, rowStatus } from '../logic/updateState';
import { AddonsPageModel, distinctRows, type PageContext } from './AddonsPageModel';
import type { PageEngine } from './pageEngine';

const ADDONS = '/games/wow/Interface/AddOns';

function catalogueEntry(id: number, folder: string, extra: Record<string, unknown> = {}): InstalledAddonEntry {
  return { id, title: { rendered: `Addon ${id}` }, localVersion: '1.0.0', custom_fields: { version: '2.0.0', file: `https://cdn.test/a${id}.zip`, folder_list: [[folder, '1']] }, ...extra } as unknown as InstalledAddonEntry;
}

const repoEntry = (title: string, folder: string): InstalledAddonEntry =>
  ({ id: 0, title, repoImport: true, repoNeedsUpdate: true, localGitFingerprint: 'abc1234', custom_fields: { folder_list: [[folder, '1']], repo_url: 'https://github.com/o/r' } }) as unknown as InstalledAddonEntry;

interface Harness {
  model: AddonsPageModel;
  engine: PageEngine & { [k: string]: unknown };
  queue: AddonInstallQueue;
  toasts: Array<[string, string | undefined]>;
  // The options (action, duration) each toast came with, in the same order.
  toastOptions: Array<Record<string, unknown> | undefined>;
  installs: Array<{ addon: CatalogAddon; options: InstallOptions }>;
}

// A fake engine over a real install queue: installs answer what `outcomes` says for their id.
function harness(installed: InstalledAddons, more: { outcomes?: Record<number, boolean>; scan?: PageEngine['scan']; fingerprint?: PageEngine['fingerprint']; inspectRepo?: PageEngine['inspectRepo'] } = {}): Harness {
  const queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
  const toasts: Harness['toasts'] = [];
  const toastOptions: Harness['toastOptions'] = [];
  const installs: Harness['installs'] = [];
  const engine = {
    files: {
      fileExists: vi.fn(async () => false),
      deleteFolder: vi.fn(async () => undefined),
      checkAddonsFolderWritable: vi.fn(async () => ({ writable: true })),
      fixAddonsFolderPermissions: vi.fn(async () => ({ writable: true })),
      purgeStaleUndo: vi.fn(async () => undefined),
      purgeAllUndo: vi.fn(async () => undefined),
    },
    keptAside: {
      files: { restoreStagedAddonFolders: vi.fn(async () => ({ restored: ['Repo'], skipped: [] })) },
      registry: new UndoRegistry(),
      runExclusive: <T,>(task: () => Promise<T>) => task(),
    },
    slots: {
      acquire: (id: string, f: object) => queue.acquireInstallSlot(id, f),
      update: (id: string, p: object) => queue.updateInstallSlot(id, p, { flush: true }),
      release: (id: string) => queue.releaseInstallSlot(id),
      get: (id: string) => queue.getInstallSlot(id),
      list: () => queue.listInstallSlots(),
    },
    resolveAddonsFolder: async () => ADDONS,
    scan: more.scan ?? (async () => installed),
    // Like the engine: the success toast is left out while "Update All" has a queue.
    installAddon: vi.fn(async (addon: CatalogAddon, _e: unknown, reinstall: boolean, _skip: boolean, options: InstallOptions) => {
      installs.push({ addon, options });
      const ok = more.outcomes?.[addon.id] ?? true;
      if (!ok) {
        options.showToastMessage?.("The addon couldn't be installed: boom", 'danger');
        return undefined;
      }
      if (!options.queuedAddons?.length) options.showToastMessage?.(reinstall ? 'Your addon was reinstalled!' : 'Your addon was installed!', 'success');
      return true;
    }),
    installRepoAddon: vi.fn(async () => undefined),
    updateRepoAddon: vi.fn(async (_entry: CatalogAddon, options: { showToastMessage?: (m: string, k: string) => void }) => {
      options.showToastMessage?.('Addon updated successfully.', 'success');
    }),
    fingerprint: more.fingerprint ?? (async () => ({ type: 'commit', value: 'abc1234' })),
    inspectRepo: more.inspectRepo ?? (async (owner: string, repo: string) => ({ owner, repo, defaultBranch: 'main', branches: ['main'], tags: [] })),
    fetchAddon: vi.fn(async (_x: string, id: number | string) => ({ id: Number(id), title: `Fetched ${id}`, status: 'publish' }) as unknown as CatalogAddon),
    cachedCatalog: () => [],
    fetchCatalog: async () => [],
    installSelected: vi.fn(async (request: SelectionInstallRequest): Promise<InstalledAddons> => ({ [request.groupFolder]: request.addon as InstalledAddonEntry })),
  };
  const ctx: PageContext = {
    gamePath: '/games/wow/Wow.exe',
    expansion: 'wotlk',
    serverId: '7',
    serverName: 'Realm',
    toast: (m, k, o) => void (toasts.push([m, k]), toastOptions.push(o)),
    tr: (_key, english, vars) => english.replace(/{{(\w+)}}/g, (_m, v: string) => String(vars?.[v] ?? '')),
    t: (k) => k,
    downloads: null,
    files: { fileExists: async () => false, readFile: async () => '', readVersionFromToc: async () => '1.0.0' },
  };
  const model = new AddonsPageModel(engine as unknown as PageEngine, ctx);
  return { model, engine, queue, toasts, toastOptions, installs };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('Update All', () => {
  const installed = { Repo: repoEntry('Tool', 'Repo'), A: catalogueEntry(1, 'A'), B: catalogueEntry(2, 'B'), C: catalogueEntry(3, 'C') };

  it('updates each addon with the queue as it stands, counts a failure and shows one summary', async () => {
    const h = harness(installed, { outcomes: { 2: false } });
    await h.model.rescan();
    await h.model.updateAll();
    expect(h.engine.updateRepoAddon).toHaveBeenCalledTimes(1);
    expect(h.installs.map((i) => i.addon.id)).toEqual([1, 2, 3]);
    // Each install saw the queue at its own start: itself and those after it.
    expect(h.installs.map((i) => i.options.queuedAddons)).toEqual([['1', '2', '3'], ['2', '3'], ['3']]);
    const successes = h.toasts.filter(([, k]) => k === 'success').map(([m]) => m);
    expect(successes).toEqual([]);
    expect(h.toasts.map(([m]) => m)).toContain('Failed to update all addons.');
    expect(h.model.state).toMatchObject({ updatingAll: false, updateQueue: [] });
  });

  it('shows only the run summary when every addon, repository installs included, succeeded', async () => {
    const h = harness(installed);
    await h.model.rescan();
    await h.model.updateAll();
    expect(h.toasts.filter(([, k]) => k === 'success').map(([m]) => m)).toEqual(['All addons updated successfully.']);
  });

  it('counts a repository update that throws as a failure', async () => {
    const h = harness(installed);
    (h.engine.updateRepoAddon as ReturnType<typeof vi.fn>).mockRejectedValueOnce(new Error('rate limited'));
    await h.model.rescan();
    await h.model.updateAll();
    expect(h.toasts.map(([m]) => m)).toContain('Failed to update all addons.');
    expect(h.toasts.map(([m]) => m)).not.toContain('All addons updated successfully.');
    expect(h.installs).toHaveLength(3);
  });
});

describe('dialog stack', () => {
  it('keeps the folder conflict open when the repository install dialog closes', async () => {
    const h = harness({});
    (h.engine.installRepoAddon as ReturnType<typeof vi.fn>).mockImplementation(async (_url: string, o: { onConflict: (f: string[]) => void }) => o.onConflict(['Foo', 'Foo_Options']));
    const repoDialog = h.model.openDialog({ kind: 'repo', mode: 'install' });
    await h.model.installFromRepository('https://github.com/o/r', 'main');
    h.model.closeDialog(repoDialog);
    expect(h.model.state.dialogs).toEqual([expect.objectContaining({ kind: 'folderConflict', folders: ['Foo', 'Foo_Options'] })]);
  });

  it('keeps the nested confirmation and the permission dialog when the details dialog closes', async () => {
    const h = harness({});
    const nested = { addon: null, newAddon: catalogueEntry(5, 'N'), parents: [], children: [catalogueEntry(6, 'Child')], isInstallation: true };
    (h.engine.installAddon as ReturnType<typeof vi.fn>).mockImplementationOnce(async (_a: CatalogAddon, _e: unknown, _r: boolean, _s: boolean, o: InstallOptions) => {
      o.setDeleteModalData?.(nested as never);
      o.setShowDeleteModal?.(true);
      return undefined;
    });
    (h.engine.installAddon as ReturnType<typeof vi.fn>).mockImplementationOnce(async (_a: CatalogAddon, _e: unknown, _r: boolean, _s: boolean, o: InstallOptions) => {
      o.onPermissionError?.({ code: 'EPERM' });
      return undefined;
    });
    await h.model.openDetails(catalogueEntry(5, 'N'));
    const details = h.model.state.dialogs[0]!.id;
    await h.model.installFromPage(catalogueEntry(5, 'N'));
    await h.model.installFromPage(catalogueEntry(7, 'P'));
    h.model.closeDialog(details);
    expect(h.model.state.dialogs.map((d) => d.kind)).toEqual(['nested', 'permission']);
  });

  it('fills the details dialog from the backend, or closes it with the error', async () => {
    const h = harness({});
    const pending = h.model.openDetails(catalogueEntry(4, 'D'));
    expect(h.model.state.dialogs[0]).toMatchObject({ kind: 'details', loading: true });
    await pending;
    expect(h.model.state.dialogs[0]).toMatchObject({ kind: 'details', loading: false, addon: { title: 'Fetched 4' } });
    (h.engine.fetchAddon as ReturnType<typeof vi.fn>).mockRejectedValueOnce(new Error('404'));
    await h.model.openDetails(catalogueEntry(8, 'E'));
    expect(h.model.state.dialogs).toHaveLength(1);
    expect(h.toasts.map(([m]) => m)).toContain('Failed to load addon details.');
  });
});

// "Install" of the conflict dialog deletes nothing itself: the install takes its slot, then the
// engine moves the repository install's folders aside with the old version (and back on failure).
describe('repository conflict', () => {
  const withLib = { ...repoEntry('Tool', 'Shared'), custom_fields: { folder_list: [['Shared', '1'], ['Libs', '0']], repo_url: 'https://github.com/o/r' } } as unknown as InstalledAddonEntry;
  const libUser = catalogueEntry(4, 'LibUser', { custom_fields: { folder_list: [['LibUser', '1'], ['Libs', '0']] } });

  async function conflictFor(h: Harness, addon: CatalogAddon, reinstall = false) {
    (h.engine.files.fileExists as ReturnType<typeof vi.fn>).mockResolvedValue(true);
    await h.model.rescan();
    expect(await h.model.installFromPage(addon, { reinstall })).toBe(false);
    const dialog = h.model.state.dialogs.at(-1)!;
    expect(dialog.kind).toBe('repoConflict');
    expect(h.installs).toEqual([]);
    return dialog.id;
  }

  it.each([
    { name: 'a first install', reinstall: false },
    { name: 'a reinstall', reinstall: true },
  ])('$name of an addon sharing a folder is offered the overwrite, which hands the folders to the install', async ({ reinstall }) => {
    const h = harness({ Shared: withLib, LibUser: libUser });
    await h.model.confirmRepoConflict(await conflictFor(h, catalogueEntry(9, 'Shared'), reinstall));
    expect(h.engine.files.deleteFolder).not.toHaveBeenCalled();
    // Libs stays with the other addon that lists it.
    expect(h.installs.map((i) => [i.addon.id, i.options.replaceFolders])).toEqual([[9, ['Shared']]]);
    expect(h.model.state.dialogs).toEqual([]);
  });

  it.each([
    {
      name: 'the install slots are full',
      arrange: (h: Harness) => ['a', 'b', 'c'].forEach((id) => h.queue.acquireInstallSlot(id, {})),
      installs: 0,
      toast: 'You can install up to 3 addons at once. Wait for one to finish, then try again.',
    },
    { name: 'the install fails', arrange: () => undefined, installs: 1, toast: 'Failed to overwrite addon. Please try again.' },
  ])('touches nothing and says so when $name', async ({ arrange, installs, toast }) => {
    const h = harness({ Shared: withLib }, { outcomes: { 9: false } });
    const dialog = await conflictFor(h, catalogueEntry(9, 'Shared'));
    arrange(h);
    await h.model.confirmRepoConflict(dialog);
    expect(h.engine.files.deleteFolder).not.toHaveBeenCalled();
    expect(h.installs).toHaveLength(installs);
    expect(h.toasts.map(([m]) => m)).toContain(toast);
    expect(h.model.state.dialogs).toEqual([]);
  });
});

it('a repository update that kept the old version aside says where it waits and puts it back on Undo', async () => {
  const h = harness({ Repo: repoEntry('Tool', 'Repo') });
  await h.model.rescan();
  const kept = Object.assign(new Error('No space left on device The failed install could not be cleared away, so the previous version was kept aside and not put back.'), {
    keptAside: { addonsDir: ADDONS, undoIds: ['1-abcdef12'] },
  });
  (h.engine.updateRepoAddon as ReturnType<typeof vi.fn>).mockRejectedValueOnce(kept);
  await h.model.updateRow(h.model.state.installed['Repo']!);
  const at = h.toasts.findIndex(([, k]) => k === 'danger');
  expect(h.toasts[at]![0]).toContain('The previous version waits in "/games/wow/Interface/.kestrova-undo/1-abcdef12"');
  await (h.toastOptions[at]!['onAction'] as () => Promise<void>)();
  expect(h.engine.keptAside.files.restoreStagedAddonFolders).toHaveBeenCalledWith(ADDONS, '1-abcdef12');
  expect(h.toasts.at(-1)).toEqual(['The previous version was put back.', 'success']);
});

describe('repository updates and the install queue', () => {
  const QUEUE_FULL = 'You can install up to 3 addons at once. Wait for one to finish, then try again.';

  it.each<{ name: string; held: Array<[string, object]>; toasts: unknown[] }>([
    { name: 'three installs run', held: [['a', {}], ['b', {}], ['c', {}]], toasts: [[QUEUE_FULL, 'warning']] },
    { name: 'the same addon is already updating', held: [['repo-Tool', {}]], toasts: [] },
    { name: 'a background update of it runs', held: [['silent-Repo-1', { gameDir: '/games/wow', silent: true, folderNames: ['Repo'] }]], toasts: [] },
  ])('refuses to start while $name: nothing is downloaded and the row keeps its state', async ({ held, toasts }) => {
    const h = harness({ Repo: repoEntry('Tool', 'Repo') });
    await h.model.rescan();
    held.forEach(([id, fields]) => h.queue.acquireInstallSlot(id, fields));
    expect(await h.model.updateRepo(h.model.state.installed['Repo']!)).toBe(false);
    expect(h.engine.updateRepoAddon).not.toHaveBeenCalled();
    expect(h.toasts).toEqual(toasts);
    expect(h.queue.installSlotCount()).toBe(held.length);
  });

  it('holds its row as installing while it runs, refuses a second click, and shows the new version once it landed', async () => {
    let onDisk: InstalledAddons = { Repo: repoEntry('Tool', 'Repo') };
    const h = harness({}, { scan: async () => onDisk });
    await h.model.rescan();
    // Another install holds a slot, so no settled event comes when this one ends.
    h.queue.acquireInstallSlot('other', {});
    let land!: () => void;
    (h.engine.updateRepoAddon as ReturnType<typeof vi.fn>).mockImplementationOnce(() => new Promise<void>((resolve) => (land = resolve)));
    const row = h.model.state.installed['Repo']!;
    const first = h.model.updateRepo(row);
    await vi.waitFor(() => expect(h.engine.updateRepoAddon).toHaveBeenCalledTimes(1));
    expect(rowStatus(row, { queued: false, installing: h.model.slotOf(row) }).kind).toBe('installing');
    expect(await h.model.updateRepo(row, 'wotlk')).toBe(false);
    expect(h.engine.updateRepoAddon).toHaveBeenCalledTimes(1);
    onDisk = { Repo: { ...repoEntry('Tool', 'Repo'), repoNeedsUpdate: false, localVersion: '2.0.0' } as InstalledAddonEntry };
    land();
    expect(await first).toBe(true);
    const fresh = h.model.state.installed['Repo']!;
    expect(fresh.localVersion).toBe('2.0.0');
    expect(rowStatus(fresh, { queued: false, installing: h.model.slotOf(fresh) }).kind).toBe('updated');
  });

  it('hands the installed list to the update, so it can tell whose folders are in the way', async () => {
    const installed = { Repo: repoEntry('Tool', 'Repo'), Bags: catalogueEntry(12, 'Bags') };
    const h = harness(installed);
    await h.model.rescan();
    await h.model.updateRepo(h.model.state.installed['Repo']!);
    expect((h.engine.updateRepoAddon as ReturnType<typeof vi.fn>).mock.calls[0]![1]).toMatchObject({ installedAddons: installed });
  });

  it('counts a repository update refused for a full queue as a failure of "Update All"', async () => {
    const h = harness({ Repo: repoEntry('Tool', 'Repo') });
    await h.model.rescan();
    ['a', 'b', 'c'].forEach((id) => h.queue.acquireInstallSlot(id, {}));
    await h.model.updateAll();
    expect(h.toasts.map(([m]) => m)).toEqual([QUEUE_FULL, 'Failed to update all addons.']);
  });
});

describe('variations and imports', () => {
  it('lists only published variations, and reports a variation that fails to load', async () => {
    const h = harness({});
    const row = catalogueEntry(1, 'V', { custom_fields: { has_variations: [2, 3], folder_list: [['V', '1']] } });
    (h.engine.fetchAddon as ReturnType<typeof vi.fn>).mockImplementation(async (_x: string, id: number | string) => ({ id: Number(id), title: `V${id}`, status: Number(id) === 3 ? 'draft' : 'publish' }));
    await h.model.openVariations(row);
    expect(h.model.state.dialogs[0]).toMatchObject({ kind: 'variations' });
    expect((h.model.state.dialogs[0] as { list: CatalogAddon[] }).list.map((v) => v.id)).toEqual([1, 2]);
    (h.engine.fetchAddon as ReturnType<typeof vi.fn>).mockRejectedValue(new Error('down'));
    await h.model.openVariations(row);
    expect(h.toasts.map(([m]) => m)).toContain('Failed to load variations.');
  });

  it.each([
    ['installed', true],
    ['refused', false],
    ['thrown', null],
  ])('closes the switch dialog once the switch is over (%s)', async (_name, outcome) => {
    const h = harness({});
    const current = catalogueEntry(1, 'V');
    const next = catalogueEntry(2, 'V');
    if (outcome === null) (h.engine.installAddon as ReturnType<typeof vi.fn>).mockRejectedValueOnce(new Error('boom'));
    else if (!outcome) (h.engine.installAddon as ReturnType<typeof vi.fn>).mockResolvedValueOnce(undefined);
    const dialog = h.model.openDialog({ kind: 'variations', addon: current, list: [current, next] });
    await h.model.switchVariation(dialog, current, next);
    expect(h.model.state.dialogs).toEqual([]);
    expect(h.toasts.map(([m]) => m)).toContain(outcome ? 'Switched to variation: Addon 2' : 'Failed to switch variations.');
  });

  it('imports a new addon as an install with its checks, not as a reinstall', async () => {
    const h = harness({ Shared: repoEntry('Tool', 'Shared'), Own: catalogueEntry(2, 'Own') });
    await h.model.rescan();
    expect(await h.model.importAddon(catalogueEntry(9, 'Shared'))).toBe(false);
    expect(h.model.state.dialogs.map((d) => d.kind)).toEqual(['repoConflict']);
    expect(await h.model.importAddon(catalogueEntry(3, 'New'))).toBe(true);
    expect(await h.model.importAddon(catalogueEntry(2, 'Own'))).toBe(true);
    expect(h.installs.map((i) => [i.addon.id, (h.engine.installAddon as ReturnType<typeof vi.fn>).mock.calls.find((c) => c[0] === i.addon)![2]])).toEqual([
      [3, false],
      [2, true],
    ]);
  });
});

describe('progress', () => {
  it('mirrors the percent and step the engine reports to the downloads list into the slot', async () => {
    const h = harness({});
    const seen: Array<{ step: string; progress: number }> = [];
    (h.engine.installAddon as ReturnType<typeof vi.fn>).mockImplementationOnce(async (_a: CatalogAddon, _e: unknown, _r: boolean, _s: boolean, o: InstallOptions) => {
      o.downloadsContext!.addDownload('d1', { progress: 0 });
      o.setProgress?.(40);
      seen.push({ ...h.queue.getInstallSlot('4')! });
      o.downloadsContext!.updateDownload('d1', { status: 'installing', step: 'Extracting files...', progress: 70 });
      seen.push({ ...h.queue.getInstallSlot('4')! });
      return true;
    });
    const downloads = { addDownload: vi.fn(), updateDownload: vi.fn(), removeDownload: vi.fn(), completeDownload: vi.fn(), downloads: {}, activeDownloads: [] };
    h.model.configure({ ...(h.model as unknown as { ctx: PageContext }).ctx, downloads });
    await h.model.installFromPage(catalogueEntry(4, 'P'));
    expect(seen.map((s) => [s.step, s.progress])).toEqual([
      ['', 40],
      ['Extracting files...', 70],
    ]);
    expect(downloads.updateDownload).toHaveBeenCalledWith('d1', { status: 'installing', step: 'Extracting files...', progress: 70 });
    expect(h.queue.installSlotCount()).toBe(0);
  });
});

describe('repository update checks', () => {
  it('shows "Update" for a repository install once its fingerprint changed', async () => {
    let now = Date.parse('2024-06-01T12:00:00Z');
    let remote = 'abc1234';
    const repo = 'ID: 0\nFolders: Tool\nRepoUrl: https://github.com/owner/tool\nRepoName: Tool\nRepoImport: true\nGitRef: main\nGitFingerprint: abc1234';
    const { files } = fakeGame({ Tool: { tracking: repo, toc: '1.0' } });
    const scanner = new InstalledAddonScanner(scanDeps(files, [catalogAddon(1, ['Other'])], { now: () => now }));
    const h = harness({}, { scan: (path, options) => scanner.scanInstalledAddons(path, options), fingerprint: async () => ({ type: 'commit', value: remote }) });
    await h.model.rescan();
    expect(distinctRows(h.model.state.installed).map(needsUpdate)).toEqual([false]);
    remote = 'def5678';
    now += 301_000;
    await h.model.rescan();
    const [row] = distinctRows(h.model.state.installed);
    expect(row).toMatchObject({ repoImport: true, repoNeedsUpdate: true });
    expect(needsUpdate(row!)).toBe(true);
  });
});

describe('GitHub update checks', () => {
  const LINK = 'https://github.com/owner/tool';
  // The expansion's branch has moved on; the default branch still holds the installed commit.
  const remote: Record<string, string> = { main: 'abc1234', wotlk: 'def5678' };
  const cases = [
    { name: 'a catalogue addon', tracking: 'ID: 1\nFolders: Tool\nWordPressVersion: 2.0\nGitFingerprint: abc1234', flag: 'gitNeedsUpdate' },
    { name: 'a repository install', tracking: `ID: 0\nFolders: Tool\nRepoUrl: ${LINK}\nRepoName: Tool\nRepoImport: true\nGitFingerprint: abc1234`, flag: 'repoNeedsUpdate' },
  ];

  async function scanWith(tracking: string) {
    const asked: Array<string | null | undefined> = [];
    const { files } = fakeGame({ Tool: { tracking, toc: '2.0' } });
    const scanner = new InstalledAddonScanner(scanDeps(files, [catalogAddon(1, ['Tool'], { website_link: LINK })]));
    const h = harness({}, {
      scan: (path, options) => scanner.scanInstalledAddons(path, options),
      fingerprint: async (_o, _r, ref) => (asked.push(ref), { type: 'commit', value: remote[ref ?? 'main'] ?? null }),
      inspectRepo: async (owner, repo) => ({ owner, repo, defaultBranch: 'main', branches: ['main', 'wotlk'], tags: [] }),
    });
    await h.model.rescan();
    return { row: distinctRows(h.model.state.installed)[0] as Record<string, unknown>, asked };
  }

  it.each(cases)('compares $name without a reference with the branch chosen for the expansion', async ({ tracking, flag }) => {
    const { row, asked } = await scanWith(tracking);
    expect(asked).toEqual(['wotlk']);
    expect(row[flag]).toBe(true);
  });

  it.each(cases)('compares $name with the reference it names', async ({ tracking, flag }) => {
    const { row, asked } = await scanWith(`${tracking}\nGitRef: main`);
    expect(asked).toEqual(['main']);
    expect(row[flag]).toBeFalsy();
  });
});

describe('scans', () => {
  it('offers the selection dialog when a second rescan is asked while the first runs', async () => {
    const { files } = fakeGame({ Shared: {} });
    const catalogue = [catalogAddon(1, ['Shared']), catalogAddon(2, ['Shared'])];
    const scanner = new InstalledAddonScanner(scanDeps(files, catalogue));
    const h = harness({}, { scan: (path, options) => scanner.scanInstalledAddons(path, options) });
    await Promise.all([h.model.rescan(), h.model.rescan()]);
    expect(h.model.state.selectionGroups).toEqual([{ folderName: 'Shared', addons: catalogue }]);
  });

  it('shows an addon installed while an older scan was reading the folder', async () => {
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
    const h = harness({}, { scan: (path, options) => scanner.scanInstalledAddons(path, options) });
    const opening = h.model.rescan();
    await vi.waitFor(() => expect(reads).toBe(1));
    folders.set('Foo', { toc: '1.0' });
    const afterInstall = h.model.rescan();
    release();
    await Promise.all([opening, afterInstall]);
    expect(Object.keys(h.model.state.installed)).toEqual(['Foo']);
  });

  it('drops what a scan of the server left behind finds', async () => {
    let finish: ((found: InstalledAddons) => void) | null = null;
    const h = harness({}, {
      scan: (_path, options) =>
        new Promise((resolve) => {
          finish = (found) => {
            options.onMatchedAddons?.(found);
            options.setModalQueue?.([{ folderName: 'Shared', addons: [] }]);
            resolve(found);
          };
        }),
    });
    const scanning = h.model.rescan();
    await vi.waitFor(() => expect(finish).not.toBeNull());
    h.model.reset();
    finish!({ A: catalogueEntry(1, 'A') });
    await scanning;
    expect(h.model.state.installed).toEqual({});
    expect(h.model.state.selectionGroups).toEqual([]);
  });
});

describe('refresh', () => {
  const REFRESHED = 'Your installed addons list was refreshed.';
  const failing = (break_: (files: ReturnType<typeof fakeGame>['files']) => void) => () => {
    const { files } = fakeGame({ Foo: { toc: '1.0' } });
    break_(files);
    return files;
  };
  it.each([
    ['a readable AddOns folder', failing(() => undefined), true, REFRESHED],
    [
      'an AddOns folder that cannot be read',
      failing((f) => (f.scanAddonFolderMetadata = async () => Promise.reject(new Error('EIO')))),
      false,
      'Failed to refresh installed addons. Please try again.',
    ],
    ['an AddOns folder outside the game folder', failing((f) => (f.resolveAddonsDir = async () => '/elsewhere/AddOns')), false, 'Invalid game directory.'],
  ])('with %s says the list was refreshed only when the scan succeeded', async (_name, makeFiles, refreshed, shown) => {
    const scanner = new InstalledAddonScanner(scanDeps(makeFiles(), [catalogAddon(1, ['Foo'])]));
    const h = harness({}, { scan: (path, options) => scanner.scanInstalledAddons(path, options) });
    expect(await h.model.refreshInstalled()).toBe(refreshed);
    expect(h.toasts.map(([m]) => m)).toEqual([shown]);
  });

  it('a refresh that joined a failing scan does not claim success', async () => {
    const { files } = fakeGame({});
    let fail!: () => void;
    let reads = 0;
    files.scanAddonFolderMetadata = () => new Promise((_resolve, reject) => (reads++, (fail = () => reject(new Error('EIO')))));
    const scanner = new InstalledAddonScanner(scanDeps(files, []));
    const h = harness({}, { scan: (path, options) => scanner.scanInstalledAddons(path, options) });
    const opening = h.model.rescan();
    const refresh = h.model.refreshInstalled();
    await vi.waitFor(() => expect(fail).toBeDefined());
    fail();
    expect(await Promise.all([opening, refresh])).toEqual([false, false]);
    expect(reads).toBe(1);
    expect(h.toasts.map(([m]) => m)).not.toContain(REFRESHED);
  });
});

describe('the selection dialog', () => {
  const chosen = catalogueEntry(5, 'Bags');
  const group = { folderName: 'Bags', addons: [chosen, catalogueEntry(6, 'Bags')] };
  // The first scan offers the group; later ones find it settled.
  const offering = () =>
    vi.fn(async (_path: string, options: ScanOptions): Promise<InstalledAddons> => {
      await Promise.resolve();
      options.setModalQueue?.(offering.calls++ === 0 ? [group] : []);
      return {};
    });
  offering.calls = 0;
  beforeEach(() => (offering.calls = 0));

  it('rescans once its install returned, never reloads, and keeps the undo batches of work still running', async () => {
    const scan = offering();
    const h = harness({}, { scan });
    const kept: string[][] = [];
    const registry = h.engine.keptAside.registry;
    h.engine.files.purgeStaleUndo = (dir: string) => purgeStaleUndo({ files: { purgeStaleAddonUndo: async (_d, keepIds) => void kept.push(keepIds) }, registry, runExclusive: (task) => task() }, dir);
    await h.model.rescan();
    expect(h.model.state.selectionGroups).toEqual([group]);
    // An update in another slot has its old folders staged meanwhile.
    registry.remember(ADDONS, 'update-in-progress');

    h.model.selectionInstallReturned(await h.model.installSelection(chosen));
    await vi.waitFor(() => expect(scan).toHaveBeenCalledTimes(2));
    expect(kept.at(-1)).toEqual(['update-in-progress']);
    expect(h.model.state.selectionGroups).toEqual([]);
  });

  it.each<[string, () => Promise<InstalledAddons>, string, string]>([
    ['placed', async () => ({ Bags: chosen }), '"Addon 5" installed successfully.', 'success'],
    [
      'an archive the game would not load',
      () => Promise.reject(codedError('The downloaded archive holds no addon: none of its folders has a .toc file.', NO_ADDON_IN_ARCHIVE)),
      'Failed to install "Addon 5". The downloaded archive holds no addon: none of its folders has a .toc file.',
      'danger',
    ],
    ['a locked file', () => Promise.reject(codedError('Cannot update Bags because 1 file(s) are in use.', 'ELOCKED')), 'Cannot update Addon 5. Cannot update Bags because 1 file(s) are in use.', 'danger'],
    ['any other failure', () => Promise.reject(new Error('EIO')), 'Failed to install "Addon 5".', 'danger'],
  ])('an install that ends %s says so', async (_name, outcome, text, kind) => {
    const h = harness({}, { scan: offering() });
    await h.model.rescan();
    (h.engine.installSelected as ReturnType<typeof vi.fn>).mockImplementationOnce(outcome);
    const placed = await h.model.installSelection(chosen);
    expect(placed).toEqual(kind === 'success' ? { Bags: chosen } : null);
    expect(h.toasts).toEqual([[text, kind]]);
    expect(h.engine.installSelected).toHaveBeenCalledWith(expect.objectContaining({ addon: chosen, candidates: group.addons, addonsDir: ADDONS, gameDir: '/games/wow', groupFolder: 'Bags' }));
  });

  it('a working copy kept aside by a failed install is offered back with Undo', async () => {
    const h = harness({}, { scan: offering() });
    await h.model.rescan();
    const cause = codedError('No space left on device The failed install could not be cleared away, so the previous version was kept aside and not put back.', 'IO_ERROR', { keptAside: { addonsDir: ADDONS, undoIds: ['u1'] } });
    (h.engine.installSelected as ReturnType<typeof vi.fn>).mockRejectedValueOnce(cause);
    expect(await h.model.installSelection(chosen)).toBeNull();
    const [text, kind] = h.toasts[0]!;
    expect(kind).toBe('danger');
    expect(text).toContain('Failed to install "Addon 5". No space left on device');
    expect(text).toContain('The previous version waits in "/games/wow/Interface/.kestrova-undo/u1"');
    const options = h.toastOptions[0]!;
    expect(options).toMatchObject({ actionLabel: 'Undo' });
    await (options['onAction'] as () => Promise<void>)();
    expect(h.engine.keptAside.files.restoreStagedAddonFolders).toHaveBeenCalledWith(ADDONS, 'u1');
  });
});
