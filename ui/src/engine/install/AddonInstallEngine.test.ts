import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { initNativeBridge, nativeBridge, resetNativeBridgeForTests } from '../../bridge/facade';
import { clearSubscribers } from '../../bridge/relay';
import { commands } from '../../bridge/commands';
import { AddonInstallQueue } from '../install-queue/AddonInstallQueue';
import type { DownloadsController } from '../downloads/DownloadsStore';
import type { CatalogAddon } from '../catalog/types';
import { archiveBytes, archiveOf, createFsShell, type ArchiveEntry, type FsShell } from '../../test/fsBackedShell';
import { installFakeShell, removeFakeShell } from '../../test/fakeShell';
import { stringTables } from '../../i18n/stringTables';
import { translate } from '../../i18n/translate';
import { AddonInstallEngine, type InstallOptions } from './AddonInstallEngine';
import { sanitizeFileName, storedArchiveName } from './fileNames';
import { stageWithUndo } from './undoableDelete';
import { StagedReplace } from './StagedReplace';
import { UndoRegistry, purgeStaleUndo } from './undoRegistry';

const NOW = Date.parse('2024-05-01T10:00:00.000Z');
const AT = new Date(NOW).toISOString();

let shell: FsShell;
let served: Map<string, Uint8Array>;
let posts: Array<{ url: string; body: unknown }>;
let toasts: Array<[string, string | undefined]>;
let registry: UndoRegistry;

function addon(id: number, folders: Array<[string, '0' | '1']>, fields: Record<string, unknown> = {}): CatalogAddon {
  return {
    id,
    title: `Addon ${id}`,
    type: 'wotlk-addons',
    custom_fields: { version: '1.5', file: `https://cdn.test/files/addon-${id}.zip`, folder_list: folders, ...fields },
  };
}

function installedEntry(a: CatalogAddon, folders = a.custom_fields!.folder_list) {
  return { ...a, custom_fields: { ...a.custom_fields, folder_list: folders } };
}

function tracking(id: number, folders: string[], extra = ''): string {
  return `ID: ${id}\nFolders: ${folders.join(',')}\nFilename: addon-${id}.zip\nWordPressVersion: 1.5\nBackendVersion: 1.5\nUpdatedAt: ${AT}${extra}`;
}

function makeEngine(queue = new AddonInstallQueue({ dispatchSettled: () => undefined })) {
  return new AddonInstallEngine({
    files: nativeBridge,
    http: {
      async get() {
        throw Object.assign(new Error('Request failed with status code 404'), { response: { status: 404 } });
      },
      async post(url, body) {
        posts.push({ url, body });
        return { data: 1 };
      },
    },
    getBackendUrl: () => 'https://backend.test/',
    downloadZipball: (owner, repo, ref) => commands.github_download_zipball(owner, repo, ref) as Promise<string>,
    resolveRepoTarget: async ({ url, gitRef }) => {
      const [, owner, repo] = /github\.com\/([^/]+)\/([^/]+)/.exec(url)!;
      return { owner: owner!, repo: repo!, gitRef: gitRef || 'main', defaultBranch: 'main', branches: ['main'] };
    },
    runExclusive: (task) => queue.runExclusive(task),
    installSlotCount: () => 1,
    undo: registry,
    now: () => NOW,
    sleep: async () => undefined,
  });
}

function options(extra: Partial<InstallOptions> = {}): InstallOptions {
  return {
    gameDir: shell.gameDir,
    currentExpansion: 'wotlk',
    serverName: 'Test realm',
    installedAddons: {},
    allAddons: [],
    showToastMessage: (text, kind) => {
      toasts.push([text, kind]);
    },
    ...extra,
  };
}

function serve(a: CatalogAddon, bytes: Uint8Array) {
  served.set(String(a.custom_fields!.file), bytes);
}

const undoBatches = () => {
  const root = path.join(shell.gameDir, 'Interface', '.kestrova-undo');
  return fs.existsSync(root) ? fs.readdirSync(root) : [];
};
const dataArchives = () => fs.readdirSync(shell.dataDir).filter((n) => n.endsWith('.zip'));

beforeEach(async () => {
  resetNativeBridgeForTests();
  clearSubscribers();
  shell = createFsShell();
  served = shell.downloads;
  posts = [];
  toasts = [];
  registry = new UndoRegistry();
  installFakeShell(shell.handlers);
  await initNativeBridge();
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
  shell.cleanup();
});

describe('placement of a catalogue install', () => {
  const foo = addon(1, [['Foo', '1']]);
  const fooPair = addon(1, [['Foo', '1'], ['Foo_Options', '0']]);
  const fooConfig = addon(1, [['Foo', '1'], ['Foo_Config', '0']]);

  it.each<{
    name: string;
    subject: CatalogAddon;
    existing?: Record<string, string>;
    installed?: (typeof foo)[];
    archive: Record<string, string>;
    expected: Record<string, string>;
  }>([
    {
      name: 'a GitHub-style top folder Foo-main becomes Foo and an older Foo-1.2 holding Foo.toc goes',
      subject: foo,
      existing: { 'Foo-1.2/Foo.toc': '## Version: 1.2', 'Foo-1.2/old.lua': 'old' },
      archive: { 'Foo-main/Foo.toc': '## Version: 1.5', 'Foo-main/core.lua': 'new' },
      expected: { 'Foo/': '<dir>', 'Foo/Foo.kestrova': tracking(1, ['Foo']), 'Foo/Foo.toc': '## Version: 1.5', 'Foo/core.lua': 'new' },
    },
    {
      name: 'a double folder Foo/Foo ends with Foo.toc directly in AddOns/Foo',
      subject: foo,
      archive: { 'Foo/Foo/Foo.toc': '## Version: 1.5', 'Foo/Foo/a.lua': 'a' },
      expected: { 'Foo/': '<dir>', 'Foo/Foo.kestrova': tracking(1, ['Foo']), 'Foo/Foo.toc': '## Version: 1.5', 'Foo/a.lua': 'a' },
    },
    {
      name: 'one top folder holding Foo and Foo_Options is flattened and goes',
      subject: fooPair,
      archive: { 'Pack/Foo/Foo.toc': '## Version: 1.5', 'Pack/Foo_Options/Foo_Options.toc': 'x' },
      expected: {
        'Foo/': '<dir>',
        'Foo/Foo.kestrova': tracking(1, ['Foo', 'Foo_Options']),
        'Foo/Foo.toc': '## Version: 1.5',
        'Foo_Options/': '<dir>',
        'Foo_Options/Foo_Options.toc': 'x',
      },
    },
    {
      name: 'an archive that only overwrites existing untracked folders still gets its tracking file and version',
      subject: fooConfig,
      existing: { 'Foo/Foo.toc': '## Version: 1.0', 'Foo/keep.lua': 'mine', 'Foo_Config/c.lua': 'old' },
      archive: { 'Foo/Foo.toc': '## Version: 1.4.9', 'Foo_Config/c.lua': 'new' },
      expected: {
        'Foo/': '<dir>',
        'Foo/Foo.kestrova': tracking(1, ['Foo', 'Foo_Config']),
        'Foo/Foo.toc': '## Version: 1.5',
        'Foo/keep.lua': 'mine',
        'Foo_Config/': '<dir>',
        'Foo_Config/c.lua': 'new',
      },
    },
    {
      name: 'stray files of the archive and a LICENSE in AddOns are removed',
      subject: fooConfig,
      existing: { LICENSE: 'MIT' },
      archive: { 'Foo/Foo.toc': '## Version: 2.0', 'Foo_Config/c.lua': 'c', 'notes.txt': 'hello', 'README.md': 'readme' },
      expected: {
        'Foo/': '<dir>',
        'Foo/Foo.kestrova': tracking(1, ['Foo', 'Foo_Config']),
        'Foo/Foo.toc': '## Version: 2.0',
        'Foo_Config/': '<dir>',
        'Foo_Config/c.lua': 'c',
      },
    },
    {
      name: 'a stray file beside a single new folder is removed; a file the user keeps in AddOns stays',
      subject: foo,
      existing: { 'mine.txt': 'user' },
      archive: { 'Foo-main/Foo.toc': '## Version: 1.5', 'notes.txt': 'hello' },
      expected: { 'Foo/': '<dir>', 'Foo/Foo.kestrova': tracking(1, ['Foo']), 'Foo/Foo.toc': '## Version: 1.5', 'mine.txt': 'user' },
    },
    {
      name: 'a stray file of an archive that only overwrites existing folders is removed',
      subject: foo,
      existing: { 'Foo/Foo.toc': '## Version: 1.0' },
      archive: { 'Foo/Foo.toc': '## Version: 1.5', 'CHANGES.txt': 'log' },
      expected: { 'Foo/': '<dir>', 'Foo/Foo.kestrova': tracking(1, ['Foo']), 'Foo/Foo.toc': '## Version: 1.5' },
    },
    {
      name: 'an update replaces the tracked folders and keeps DisableUpdates',
      subject: fooConfig,
      installed: [installedEntry(fooConfig)],
      existing: { 'Foo/Foo.toc': '## Version: 1.0', 'Foo/gone.lua': 'old', 'Foo/Foo.kestrova': 'ID: 1\nDisableUpdates: true', 'Foo_Config/c.lua': 'old' },
      archive: { 'Foo/Foo.toc': '## Version: 1.0', 'Foo_Config/c.lua': 'new' },
      expected: {
        'Foo/': '<dir>',
        'Foo/Foo.kestrova': tracking(1, ['Foo', 'Foo_Config'], '\nDisableUpdates: true'),
        'Foo/Foo.toc': '## Version: 1.5',
        'Foo_Config/': '<dir>',
        'Foo_Config/c.lua': 'new',
      },
    },
  ])('$name', async ({ subject, existing = {}, installed = [], archive, expected }) => {
    for (const [rel, content] of Object.entries(existing)) shell.write(rel, content);
    serve(subject, archiveOf(archive));
    const installedAddons = Object.fromEntries(installed.map((e) => [String(e.id), e]));
    expect(await makeEngine().installAddon(subject, null, true, true, options({ installedAddons }))).toBe(true);
    expect(shell.tree()).toEqual(expected);
    expect(undoBatches()).toEqual([]);
    expect(dataArchives()).toEqual([]);
  });

  it.each([
    ['2.0', '2.0'],
    ['1.4.9', '1.5'],
    ['', '1.5'],
  ])('a .toc version %j with the catalogue version 1.5 ends as %s', async (tocVersion, expected) => {
    serve(foo, archiveOf({ 'Foo/Foo.toc': tocVersion ? `## Version: ${tocVersion}` : '## Title: Foo' }));
    await makeEngine().installAddon(foo, null, false, true, options());
    expect(shell.tree()['Foo/Foo.toc']).toMatch(new RegExp(`## Version: ${expected.replace('.', '\\.')}$`));
  });

  it('leaves a Libs folder listed by an installed addon of another family in place', async () => {
    const mine = addon(1, [['Foo', '1'], ['Libs', '0']]);
    const other = addon(2, [['Bar', '1'], ['Libs', '0']]);
    shell.write('Foo/Foo.toc', '## Version: 1.0');
    shell.write('Libs/lib.lua', 'shared');
    shell.write('Bar/Bar.toc', 'bar');
    serve(mine, archiveOf({ 'Foo/Foo.toc': '## Version: 1.5' }));
    await makeEngine().installAddon(mine, null, true, true, options({ installedAddons: { Foo: installedEntry(mine), Bar: installedEntry(other) }, allAddons: [mine, other] }));
    expect(shell.tree()['Libs/lib.lua']).toBe('shared');
    expect(shell.tree()['Foo/Foo.toc']).toBe('## Version: 1.5');
  });
});

// The repository conflict's "Install": the repository install's folders go aside in the chain with
// the old version, so a failure at any step leaves the user the repository install as it was.
describe('taking over a repository install', () => {
  const tool = addon(9, [['Tool', '1']]);
  const repoInstall = { id: 0, title: 'tool', repoImport: true, custom_fields: { folder_list: [['Tool', '1'], ['Tool_Extra', '0']] } } as CatalogAddon;

  function placeRepoInstall() {
    shell.write('Tool/Tool.toc', '## Version: 0.9');
    shell.write('Tool/Tool.kestrova', 'ID: 0\nFolders: Tool,Tool_Extra\nRepoImport: true');
    shell.write('Tool_Extra/extra.lua', 'extra');
    return shell.tree();
  }
  const install = () => makeEngine().installAddon(tool, null, true, true, options({ installedAddons: { Tool: repoInstall }, replaceFolders: ['Tool', 'Tool_Extra'], silent: true }));

  it('replaces every folder of the repository install', async () => {
    placeRepoInstall();
    serve(tool, archiveOf({ 'Tool/Tool.toc': '## Version: 1.5' }));
    expect(await install()).toBe(true);
    expect(Object.keys(shell.tree()).filter((k) => k.endsWith('/'))).toEqual(['Tool/']);
    expect(shell.tree()['Tool/Tool.kestrova']).toBe(tracking(9, ['Tool']));
    expect(undoBatches()).toEqual([]);
    expect(registry.keepIds(shell.addonsDir)).toEqual([]);
  });

  it.each<[string, () => void]>([
    ['the download fails', () => served.set(String(tool.custom_fields!.file), new TextEncoder().encode('<html>maintenance</html>'))],
    ['the archive is corrupt', () => serve(tool, new TextEncoder().encode('PK\x03\x04{truncated'))],
    [
      'the .toc update fails after placing',
      () => {
        serve(tool, archiveOf({ 'Tool/Tool.toc': '## Version: 1.5' }));
        shell.failures.push({ cmd: 'update_toc_version', when: () => true, error: { code: 'IO_ERROR', message: 'No space left on device' } });
      },
    ],
  ])('leaves the repository install byte for byte when %s', async (_name, arrange) => {
    const before = placeRepoInstall();
    arrange();
    await expect(install()).rejects.toBeTruthy();
    expect(shell.tree()).toEqual(before);
    expect(undoBatches()).toEqual([]);
  });
});

describe('replacing an installed addon safely', () => {
  const foo = addon(1, [['Foo', '1'], ['Foo_A', '0'], ['Foo_B', '0'], ['Foo_C', '0']]);
  const installedAddons = { Foo: installedEntry(foo) };

  function installOld() {
    shell.write('Foo/Foo.toc', '## Version: 1.0');
    shell.write('Foo/Foo.kestrova', 'ID: 1\nFolders: Foo,Foo_A,Foo_B,Foo_C');
    for (const f of ['Foo_A', 'Foo_B', 'Foo_C']) shell.write(`${f}/${f}.lua`, `old ${f}`);
    shell.write('Other/Other.toc', 'unrelated');
    return shell.tree();
  }

  // The new Foo cannot be taken out again: putting the old folders back over it would throw the
  // old Foo away, so they all stay staged (and offered to nothing that purges them) and the error says so.
  it('a rollback that cannot clear the new folders keeps the old version staged', async () => {
    installOld();
    serve(foo, archiveOf({ 'Foo/Foo.toc': '## Version: 2.0' }));
    shell.failures.push({ cmd: 'update_toc_version', when: () => true, error: { code: 'IO_ERROR', message: 'No space left on device' } });
    shell.failures.push({ cmd: 'fs_delete', when: (a) => a.targetPath === path.join(shell.addonsDir, 'Foo'), error: { code: 'IO_ERROR', message: 'Device or resource busy' } });
    const failure = makeEngine().installAddon(foo, null, true, true, options({ installedAddons, silent: true }));
    await expect(failure).rejects.toMatchObject({ code: 'IO_ERROR', message: expect.stringContaining('No space left on device') });
    await expect(failure).rejects.toThrow('the previous version was kept aside');
    const [undoId] = registry.keepIds(shell.addonsDir);
    expect(undoId).toBeDefined();
    const batch = path.join(shell.gameDir, 'Interface', '.kestrova-undo', undoId!);
    expect(fs.readdirSync(batch).sort()).toEqual(['.kept-aside', 'Foo', 'Foo_A', 'Foo_B', 'Foo_C']);
    expect(fs.readFileSync(path.join(batch, 'Foo', 'Foo.toc'), 'utf8')).toBe('## Version: 1.0');
  });

  // The app stops (killed, a power cut) while an update runs: the command at that point never
  // answers. The next start's scan must find one whole version with its own record.
  const never = () => new Promise<never>(() => undefined);
  it.each<[string, string, (args: Record<string, unknown>) => boolean, (() => void) | null, 'old' | 'new']>([
    ['after the set-aside', 'extract_zip', () => true, null, 'old'],
    ['during the extraction', 'extract_zip', () => true, () => shell.write('Foo/Foo.toc', '## Vers'), 'old'],
    ['after the placement, before the record', 'fs_write', (a) => String(a.filePath ?? a.path ?? '').endsWith('Foo.kestrova'), null, 'old'],
    ['after the record, before the placement is marked finished', 'update_toc_version', () => true, null, 'old'],
    ['after the placement is marked finished', 'purge_staged_addon_folders', () => true, null, 'new'],
  ])('an update stopped %s leaves one whole version at the next start', async (_when, cmd, matches, partly, left) => {
    const old = installOld();
    serve(foo, archiveOf({ 'Foo/Foo.toc': '## Version: 2.0', 'Foo_A/a.lua': 'new A', 'Foo_D/d.lua': 'new D' }));
    const original = shell.handlers[cmd]!;
    let stopped = false;
    shell.handlers[cmd] = (args) => {
      if (stopped || !matches(args)) return original(args);
      stopped = true;
      partly?.();
      return never();
    };
    installFakeShell(shell.handlers);
    void makeEngine().installAddon(foo, null, true, true, options({ installedAddons }));
    await vi.waitFor(() => expect(stopped).toBe(true));
    const fresh = new AddonInstallQueue({ dispatchSettled: () => undefined });
    await purgeStaleUndo({ files: nativeBridge, registry: new UndoRegistry(), runExclusive: (task) => fresh.runExclusive(task) }, shell.addonsDir);
    const tree = shell.tree();
    if (left === 'old') expect(tree).toEqual(old);
    else {
      expect(tree['Foo/Foo.toc']).toBe('## Version: 2.0');
      expect(tree['Foo/Foo.kestrova']).toContain('Folders: Foo,Foo_A,Foo_B,Foo_C');
      expect(tree['Foo_D/d.lua']).toBeUndefined();
    }
    expect(undoBatches()).toEqual([]);
  });

  // After the restart, an install into the same AddOns before any scan: the stopped update is
  // rolled back first, so its rollback cannot take the newcomer for its own remains.
  it('an install before the next scan keeps what it placed beside a stopped update', async () => {
    const old = installOld();
    serve(foo, archiveOf({ 'Foo/Foo.toc': '## Version: 2.0', 'Foo_D/d.lua': 'new D' }));
    const original = shell.handlers.extract_zip!;
    let stopped = false;
    shell.handlers.extract_zip = (args) => {
      if (stopped) return original(args);
      stopped = true;
      shell.write('Foo_D/d.lua', 'half');
      return never();
    };
    installFakeShell(shell.handlers);
    void makeEngine().installAddon(foo, null, true, true, options({ installedAddons }));
    await vi.waitFor(() => expect(stopped).toBe(true));

    registry = new UndoRegistry();
    const bar = addon(2, [['Bar', '1']]);
    serve(bar, archiveOf({ 'Bar/Bar.toc': '## Version: 1.0' }));
    const session = new AddonInstallQueue({ dispatchSettled: () => undefined });
    await makeEngine(session).installAddon(bar, null, true, false, options());
    await purgeStaleUndo({ files: nativeBridge, registry, runExclusive: (task) => session.runExclusive(task) }, shell.addonsDir);

    const tree = shell.tree();
    expect(tree['Bar/Bar.toc']).toBe('## Version: 1.5');
    expect(tree['Bar/Bar.kestrova']).toContain('ID: 2');
    for (const [file, text] of Object.entries(old)) expect(tree[file]).toBe(text);
    expect(tree['Foo_D/d.lua']).toBeUndefined();
  });

  // The toast names the batch and offers Undo; the page's stale purge keeps the batch meanwhile.
  it.each<{ name: string; clearRemains: boolean; toast: [string, string]; kept: boolean }>([
    { name: 'Undo puts the old version back once the remains are gone', clearRemains: true, toast: ['The previous version was put back.', 'success'], kept: false },
    { name: 'Undo keeps the old version staged while the remains hold its name', clearRemains: false, toast: ['Not restored, a folder of the same name exists: Foo', 'warning'], kept: true },
  ])('a kept-aside old version: $name', async ({ clearRemains, toast, kept }) => {
    const before = installOld();
    serve(foo, archiveOf({ 'Foo/Foo.toc': '## Version: 2.0' }));
    shell.failures.push({ cmd: 'update_toc_version', when: () => true, error: { code: 'IO_ERROR', message: 'No space left on device' } });
    shell.failures.push({ cmd: 'fs_delete', when: (a) => a.targetPath === path.join(shell.addonsDir, 'Foo'), error: { code: 'IO_ERROR', message: 'Device or resource busy' } });
    const refresh = vi.fn();
    const rawToasts: Array<{ text: string; kind?: string; options?: Record<string, unknown> }> = [];
    expect(await makeEngine().installAddon(foo, null, true, true, options({ installedAddons, refreshAddonsData: refresh, showToastMessage: (text, kind, o) => void rawToasts.push({ text, kind, options: o }) }))).toBeUndefined();
    const [undoId] = registry.keepIds(shell.addonsDir);
    const failure = rawToasts.find((t) => t.kind === 'danger')!;
    expect(failure.text).toContain('the previous version was kept aside');
    expect(failure.text).toContain(`The previous version waits in "${path.join(shell.gameDir, 'Interface', '.kestrova-undo', undoId!)}"`);
    expect(failure.options).toMatchObject({ actionLabel: 'Undo', duration: 10_000 });
    await purgeStaleUndo({ files: nativeBridge, registry, runExclusive: (task) => task() }, shell.addonsDir);
    expect(undoBatches()).toEqual([undoId]);

    if (clearRemains) fs.rmSync(path.join(shell.addonsDir, 'Foo'), { recursive: true });
    await (failure.options!.onAction as () => Promise<void>)();
    expect(rawToasts.map((t) => [t.text, t.kind]).at(-1)).toEqual(toast);
    expect(refresh).toHaveBeenCalled();
    expect(registry.keepIds(shell.addonsDir)).toEqual(kept ? [undoId] : []);
    if (clearRemains) expect(shell.tree()).toEqual(before);
    else expect(shell.tree()['Foo/Foo.toc']).not.toBe('## Version: 1.0');
  });

  // Something else took an old folder's name while the install ran: that folder stays staged, and
  // its batch stays among the kept ids so the next stale purge does not take it.
  it('a rollback that cannot put an old folder back keeps its batch offered', async () => {
    installOld();
    const replace = new StagedReplace(nativeBridge, shell.addonsDir, registry);
    await replace.stage(['Foo_A']);
    shell.write('Foo_A/other.lua', 'placed by someone else');
    await replace.rollback(new Error('boom'));
    const [undoId] = registry.keepIds(shell.addonsDir);
    expect(undoId).toBeDefined();
    await purgeStaleUndo({ files: nativeBridge, registry, runExclusive: (task) => task() }, shell.addonsDir);
    expect(fs.readFileSync(path.join(shell.gameDir, 'Interface', '.kestrova-undo', undoId!, 'Foo_A', 'Foo_A.lua'), 'utf8')).toBe('old Foo_A');
  });

  it('a permission failure with a permission handler still ends its download entry as failed', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    installOld();
    serve(foo, archiveOf({ 'Foo/Foo.toc': '## Version: 2.0' }));
    shell.failures.push({ cmd: 'extract_zip', when: () => true, error: { code: 'EPERM', message: 'Operation not permitted' } });
    const downloads = { addDownload: vi.fn(), updateDownload: vi.fn(), removeDownload: vi.fn(), completeDownload: vi.fn(), downloads: {}, activeDownloads: [] } satisfies DownloadsController;
    const onPermissionError = vi.fn();
    expect(await makeEngine().installAddon(foo, null, true, true, options({ installedAddons, downloadsContext: downloads, onPermissionError }))).toBeUndefined();
    expect(onPermissionError).toHaveBeenCalledTimes(1);
    expect(toasts.filter(([, kind]) => kind === 'danger')).toEqual([]);
    const id = downloads.addDownload.mock.calls[0]![0];
    expect(downloads.updateDownload).toHaveBeenCalledWith(id, { status: 'error', step: 'Error: Operation not permitted' });
    await vi.advanceTimersByTimeAsync(5000);
    expect(downloads.removeDownload).toHaveBeenCalledWith(id);
    vi.useRealTimers();
  });

  it('a locked file in the third folder fails before anything changes', async () => {
    const before = installOld();
    shell.locked.add(path.join(shell.addonsDir, 'Foo_B', 'Foo_B.lua'));
    serve(foo, archiveOf({ 'Foo/Foo.toc': '## Version: 2.0' }));
    await expect(makeEngine().installAddon(foo, null, true, true, options({ installedAddons, silent: true }))).rejects.toMatchObject({
      code: 'ELOCKED',
      folder: 'Foo_B',
      files: ['Foo_B.lua'],
      message: expect.stringContaining('Cannot update Foo_B because 1 file(s) are in use'),
    });
    expect(shell.tree()).toEqual(before);
    expect(dataArchives()).toEqual([]);
  });

  it.each<[string, () => Uint8Array, (() => void)?]>([
    ['a corrupt archive', () => new TextEncoder().encode('PK\x03\x04{truncated')],
    [
      'an extraction failing half-way through',
      () => archiveBytes([['Foo/Foo.toc', '## Version: 2.0'], ['Foo_A/new.lua', 'x'], ['Foo_B/bad.lua', { fail: 'invalid checksum' }]] as ArchiveEntry[]),
    ],
    [
      'a .toc update failing after placing',
      () => archiveOf({ 'Foo/Foo.toc': '## Version: 2.0', 'Foo_A/Foo_A.lua': 'new' }),
      () => shell.failures.push({ cmd: 'update_toc_version', when: () => true, error: { code: 'IO_ERROR', message: 'No space left on device' } }),
    ],
    [
      'a rename failing half-way',
      () => archiveOf({ 'Foo-main/Foo.toc': '## Version: 2.0' }),
      () => shell.failures.push({ cmd: 'fs_delete', when: (a) => String(a.targetPath).endsWith('Foo-main'), error: { code: 'IO_ERROR', message: 'busy' } }),
    ],
  ])('%s after the old folders were moved aside restores them byte for byte', async (_name, bytes, arrange) => {
    const before = installOld();
    serve(foo, bytes());
    arrange?.();
    await expect(makeEngine().installAddon(foo, null, true, true, options({ installedAddons, silent: true }))).rejects.toBeTruthy();
    expect(shell.tree()).toEqual(before);
    expect(undoBatches()).toEqual([]);
    expect(registry.keepIds(shell.addonsDir)).toEqual([]);
    expect(dataArchives()).toEqual([]);
    expect(toasts.at(-1)?.[1]).toBeUndefined();
  });

  it('refuses a download that is not an archive before touching AddOns', async () => {
    const before = installOld();
    served.set(String(foo.custom_fields!.file), new TextEncoder().encode('<html>maintenance</html>'));
    expect(await makeEngine().installAddon(foo, null, true, true, options({ installedAddons }))).toBeUndefined();
    expect(shell.tree()).toEqual(before);
    expect(toasts).toContainEqual(["The addon couldn't be installed: Download URL did not return a ZIP archive", 'danger']);
  });

  it('never joins a catalogue folder name that leaves AddOns', async () => {
    const evil = addon(9, [['../../escape', '1']]);
    serve(evil, archiveOf({ 'x/x.toc': 'x' }));
    expect(await makeEngine().installAddon(evil, null, false, true, options())).toBeUndefined();
    expect(toasts).toContainEqual(['Main folder not found for "Addon 9"', 'danger']);
    expect(fs.existsSync(path.join(shell.gameDir, 'escape'))).toBe(false);
    expect(shell.tree()).toEqual({});
  });
});

describe('an archive that installs nothing usable', () => {
  const foo = addon(1, [['Foo', '1'], ['Foo_A', '0']]);
  const noAddon = "The addon couldn't be installed: The downloaded archive holds no addon: none of its folders has a .toc file.";

  it.each<{ name: string; archive: Record<string, string>; reinstall: boolean }>([
    { name: 'loose files at the archive root, over an installed version', archive: { 'Foo.toc': '## Version: 2.0', 'core.lua': 'x' }, reinstall: true },
    { name: 'a top folder without a .toc, over an installed version', archive: { 'Foo/core.lua': 'x' }, reinstall: true },
    { name: 'several top folders without a .toc, over an installed version', archive: { 'Foo/core.lua': 'x', 'Foo_A/a.lua': 'a' }, reinstall: true },
    { name: 'a top folder without a .toc, as a first install', archive: { 'Foo-main/core.lua': 'x', 'readme.txt': 'r' }, reinstall: false },
    { name: 'a main folder without a .toc beside one that has one, over an installed version', archive: { 'Foo/core.lua': 'x', 'Foo_A/Foo_A.toc': 'a' }, reinstall: true },
    { name: 'a main folder without a .toc beside one that has one, as a first install', archive: { 'Foo/core.lua': 'x', 'Foo_A/Foo_A.toc': 'a' }, reinstall: false },
    { name: "a main folder holding only another folder's .toc, over an installed version", archive: { 'Foo/Foo_A.toc': 'x', 'Foo_A/Foo_A.toc': 'a' }, reinstall: true },
    { name: 'only a secondary listed folder, over an installed version', archive: { 'Foo_A/Foo_A.toc': 'a' }, reinstall: true },
    { name: 'only a secondary listed folder inside a wrapper, over an installed version', archive: { 'Foo-main/Foo_A.toc': 'a' }, reinstall: true },
    { name: 'only a secondary listed folder, as a first install', archive: { 'Foo_A/Foo_A.toc': 'a' }, reinstall: false },
  ])('$name fails and leaves AddOns as it was', async ({ archive, reinstall }) => {
    if (reinstall) {
      shell.write('Foo/Foo.toc', '## Version: 1.0');
      shell.write('Foo/Foo.kestrova', 'ID: 1\nFolders: Foo,Foo_A');
      shell.write('Foo_A/a.lua', 'old');
    }
    const before = shell.tree();
    serve(foo, archiveOf(archive));
    const installedAddons: InstallOptions['installedAddons'] = reinstall ? { Foo: installedEntry(foo) } : {};
    expect(await makeEngine().installAddon(foo, null, reinstall, true, options({ installedAddons }))).toBeUndefined();
    expect(shell.tree()).toEqual(before);
    expect(toasts).toEqual([[noAddon, 'danger']]);
    expect(undoBatches()).toEqual([]);
    expect(registry.keepIds(shell.addonsDir)).toEqual([]);
    expect(dataArchives()).toEqual([]);
  });
});

describe('failure texts in the chosen language', () => {
  const foo = addon(1, [['Foo', '1']]);
  beforeAll(() => stringTables.load('de'));

  it.each<{ name: string; arrange: () => void; key: string; english: string }>([
    {
      name: 'an archive gone before it is unpacked',
      arrange: () => shell.failures.push({ cmd: 'fs_exists', when: (a) => String(a.filePath).endsWith('.zip'), error: { code: 'IO_ERROR', message: 'gone' } }),
      key: 'toasts.requiredFileMissing',
      english: 'A required file or folder was missing',
    },
    {
      name: 'a rollback that kept the previous version aside',
      arrange: () => {
        shell.failures.push({ cmd: 'update_toc_version', when: () => true, error: { code: 'IO_ERROR', message: 'No space left on device' } });
        shell.failures.push({ cmd: 'fs_delete', when: (a) => a.targetPath === path.join(shell.addonsDir, 'Foo'), error: { code: 'IO_ERROR', message: 'Device or resource busy' } });
      },
      key: 'toasts.previousVersionNotPutBack',
      english: 'the previous version was kept aside',
    },
  ])('$name is told in German', async ({ arrange, key, english }) => {
    shell.write('Foo/Foo.toc', '## Version: 1.0');
    serve(foo, archiveOf({ 'Foo/Foo.toc': '## Version: 2.0' }));
    arrange();
    const t = (k: string, params?: Record<string, unknown>) => translate('de', k, params);
    expect(await makeEngine().installAddon(foo, null, true, true, options({ installedAddons: { Foo: installedEntry(foo) }, t }))).toBeUndefined();
    const failure = toasts.find(([, kind]) => kind === 'danger')![0];
    expect(failure).toContain(translate('de', key));
    expect(failure).not.toContain(english);
  });
});

describe('the step an install shows', () => {
  it('is the same text on the card and in the downloads list, step by step', async () => {
    const foo = addon(1, [['Foo', '1']]);
    shell.write('Foo/Foo.toc', '## Version: 1.0');
    serve(foo, archiveOf({ 'Foo/Foo.toc': '## Version: 1.5' }));
    const card: string[] = [];
    const list: string[] = [];
    const record = (into: string[], step: unknown) => typeof step === 'string' && step && into.at(-1) !== step && into.push(step);
    const downloads: DownloadsController = {
      addDownload: (_id, data) => void record(list, data.step),
      updateDownload: (_id, patch) => void (patch.status === 'completed' || patch.status === 'error' || record(list, patch.step)),
      removeDownload: () => undefined,
      completeDownload: () => undefined,
      downloads: {},
      activeDownloads: [],
    };
    const installedAddons = { Foo: installedEntry(foo) };
    await makeEngine().installAddon(foo, null, true, true, options({ installedAddons, downloadsContext: downloads, setInstallingAddonStep: (s) => void record(card, s) }));
    expect(card).toEqual(['Please wait...', 'Removing old version...', 'Extracting files...', 'Cleaning up...']);
    expect(list).toEqual(card);
  });
});

describe('concurrent installs', () => {
  it('two installs of different addons each see only their own new folders', async () => {
    const a = addon(1, [['Alpha', '1']]);
    const b = addon(2, [['Beta', '1'], ['Beta_Options', '0']]);
    serve(a, archiveOf({ 'Alpha-main/Alpha.toc': '## Version: 1.5' }));
    serve(b, archiveOf({ 'Beta/Beta.toc': '## Version: 1.5', 'Beta_Options/o.lua': 'o', 'junk.txt': 'j' }));
    const engine = makeEngine();
    const results = await Promise.all([engine.installAddon(a, null, false, true, options()), engine.installAddon(b, null, false, true, options())]);
    expect(results).toEqual([true, true]);
    expect(Object.keys(shell.tree()).filter((k) => k.endsWith('/'))).toEqual(['Alpha/', 'Beta/', 'Beta_Options/']);
    expect(shell.tree()['Alpha/Alpha.kestrova']).toBe(tracking(1, ['Alpha']));
    expect(shell.tree()['Beta/Beta.kestrova']).toBe(tracking(2, ['Beta', 'Beta_Options']));
  });
});

describe('an Undo and other AddOns changes during an install', () => {
  const foo = addon(1, [['Foo', '1'], ['Foo_Options', '0']]);

  // Deletes Bar with an Undo toast on the same chain as the engine; answers the Undo action.
  async function deleteBarWithUndo(queue: AddonInstallQueue): Promise<() => Promise<void>> {
    shell.write('Bar/Bar.toc', '## Title: Bar');
    let undo: (() => Promise<void>) | null = null;
    await stageWithUndo(
      {
        files: nativeBridge,
        registry,
        rescan: () => undefined,
        sleep: async () => undefined,
        runExclusive: (task) => queue.runExclusive(task),
        showToastMessage: (text, kind, opts) => {
          toasts.push([text, kind]);
          if (opts?.onAction) undo = opts.onAction as () => Promise<void>;
        },
      },
      { addonsDir: shell.addonsDir, folders: ['Bar'], message: 'deleted', restoredMessage: 'restored', addonIds: [2] },
    );
    expect(fs.existsSync(path.join(shell.addonsDir, 'Bar'))).toBe(false);
    return undo!;
  }

  // Runs `during` as the extraction starts, the moment a restore used to land in the middle.
  function duringExtraction(during: () => void) {
    const extract = shell.handlers['extract_zip']!;
    shell.handlers['extract_zip'] = (args) => {
      during();
      return extract(args);
    };
    installFakeShell(shell.handlers);
  }

  it.each<[string, () => Uint8Array, boolean]>([
    ['placement that removes unlisted new folders', () => archiveOf({ 'Foo/Foo.toc': '## Version: 1.5', 'Foo_Options/o.lua': 'o', 'Stray/s.lua': 's' }), true],
    ['the rollback of an extraction failing half-way', () => archiveBytes([['Foo/Foo.toc', '## Version: 1.5'], ['Foo_Options/o.lua', { fail: 'invalid checksum' }]] as ArchiveEntry[]), false],
  ])('an Undo restore clicked while another install extracts survives %s', async (_name, bytes, succeeds) => {
    const queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
    const undo = await deleteBarWithUndo(queue);
    serve(foo, bytes());
    let undone: Promise<void> | null = null;
    duringExtraction(() => {
      undone ??= undo();
    });
    const installed = await makeEngine(queue).installAddon(foo, null, false, true, options());
    await undone;
    expect(installed).toBe(succeeds ? true : undefined);
    expect(shell.tree()['Bar/Bar.toc']).toBe('## Title: Bar');
    expect(toasts).toContainEqual(['restored', 'success']);
    expect(Object.keys(shell.tree()).filter((k) => k.endsWith('/'))).toEqual(succeeds ? ['Bar/', 'Foo/', 'Foo_Options/'] : ['Bar/']);
  });

  it('a failed install removes only what it extracted, never a folder placed beside it meanwhile', async () => {
    shell.write('Old/Old.toc', 'old');
    serve(foo, archiveOf({ 'Foo/Foo.toc': '## Version: 1.0', 'Foo_Options/o.lua': 'o' }));
    // Something outside the chain (another program, a hand copy) places a folder while this
    // install finishes, and then the install fails.
    shell.handlers['update_toc_version'] = () => {
      shell.write('Placed/Placed.toc', 'other');
      throw { code: 'IO_ERROR', message: 'No space left on device' };
    };
    installFakeShell(shell.handlers);
    expect(await makeEngine().installAddon(foo, null, false, true, options())).toBeUndefined();
    expect(shell.tree()).toEqual({ 'Old/': '<dir>', 'Old/Old.toc': 'old', 'Placed/': '<dir>', 'Placed/Placed.toc': 'other' });
  });
});

describe('download sources, archives and counters', () => {
  const gh = addon(3, [['Gh', '1']], { website_link: 'https://github.com/someone/gh-addon' });

  it('installs the GitHub zipball with its ref and fingerprint, and counts the download', async () => {
    shell.zipballs.set('someone/gh-addon@main', archiveOf({ 'someone-gh-addon-abc1234/Gh.toc': '## Version: 1.5' }));
    shell.write('someone-gh-addon-0000000/Gh.toc', 'leftover');
    const fetchGitHubFingerprint = vi.fn(async () => ({ type: 'commit', value: 'abc1234' }));
    expect(await makeEngine().installAddon(gh, null, false, true, options({ fetchGitHubFingerprint }))).toBe(true);
    expect(shell.tree()).toEqual({
      'Gh/': '<dir>',
      'Gh/Gh.toc': '## Version: 1.5',
      'Gh/Gh.kestrova': `ID: 3\nFolders: Gh\nFilename: addon-3.zip\nWordPressVersion: 1.5\nBackendVersion: 1.5\nUpdatedAt: ${AT}\nGitFingerprint: abc1234\nGitRef: main`,
    });
    await vi.waitFor(() => expect(posts).toHaveLength(1));
    expect(posts[0]).toEqual({
      url: 'https://backend.test/wp-admin/admin-ajax.php',
      body: 'action=increment_addon_download&addon_id=3&post_type=wotlk-addons',
    });
  });

  it('falls back to the backend file when the zipball fails, keeping the ref', async () => {
    serve(gh, archiveOf({ 'Gh/Gh.toc': '## Version: 1.5' }));
    expect(await makeEngine().installAddon(gh, null, false, true, options())).toBe(true);
    expect(shell.tree()['Gh/Gh.kestrova']).toContain('\nGitRef: main');
    expect(shell.tree()['Gh/Gh.kestrova']).not.toContain('GitFingerprint');
  });

  it('removes stale addon archives but keeps setup backups and fresh archives', async () => {
    const file = (name: string, ageMs: number) => {
      const p = path.join(shell.dataDir, name);
      fs.writeFileSync(p, 'PK');
      const t = (NOW - ageMs) / 1000;
      fs.utimesSync(p, t, t);
    };
    file('addon-1-old.zip', 20 * 60_000);
    file('Kestrova-Setup-2020.zip', 90 * 24 * 3_600_000);
    file('addon-2-fresh.zip', 60_000);
    await makeEngine().cleanStaleArchives();
    expect(dataArchives().sort()).toEqual(['Kestrova-Setup-2020.zip', 'addon-2-fresh.zip']);
  });

  it.each([
    ['My: Addon?  v2..', 'My__Addon__v2'],
    ['..hidden name.zip.', 'hidden_name.zip'],
    ['a<b>c"d|e*f', 'a_b_c_d_e_f'],
    ['x'.repeat(250), 'x'.repeat(200)],
  ])('sanitizeFileName(%j) is %j', (input, expected) => {
    expect(sanitizeFileName(input)).toBe(expected);
  });

  it.each([
    ['https://cdn.test/f/My Addon (v2).zip', 'addon-5-7-My_Addon__v2_.zip.zip'],
    ['https://cdn.test/f/..%2F..%2Fevil.zip', 'addon-5-7-2F._2Fevil.zip.zip'],
    ['', 'addon-5-7-addon.zip'],
  ])('the stored archive name of %s keeps to the safe characters', (url, expected) => {
    const name = storedArchiveName(5, 7, url);
    expect(name).toMatch(/^[A-Za-z0-9._-]+$/);
    expect(name).not.toContain('..');
    expect(name).toBe(expected);
  });
});
