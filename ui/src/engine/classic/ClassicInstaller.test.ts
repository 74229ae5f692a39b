import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initNativeBridge, nativeBridge, resetNativeBridgeForTests } from '../../bridge/facade';
import { clearSubscribers } from '../../bridge/relay';
import { archiveOf, createFsShell, type FsShell } from '../../test/fsBackedShell';
import { installFakeShell, removeFakeShell } from '../../test/fakeShell';
import { DownloadsStore } from '../downloads/DownloadsStore';
import { DownloadProgressHub } from '../downloads/progressEvents';
import { AddonInstallQueue } from '../install-queue/AddonInstallQueue';
import { UndoRegistry } from '../install/undoRegistry';
import { deleteClassicAddon } from './ClassicDelete';
import { ClassicInstaller, modOfInstalled, type ClassicContext, type ClassicMod } from './ClassicInstaller';
import { checkInstalledClassicAddons } from './ClassicTracking';
import { CurseForgeService, type CurseForgeCommands } from './CurseForgeService';

let shell: FsShell;
let hosted: Map<string, Uint8Array>;
let filesAnswer: Record<number, unknown[]>;
let queue: AddonInstallQueue;
let registry: UndoRegistry;
let toasts: Array<{ text: string; kind?: string; options?: Record<string, unknown> }>;
let gates: Map<string, Promise<void>>;

const recordOf = (id: number) => JSON.parse(fs.readFileSync(path.join(shell.addonsDir, '.kestrova-classic', `${id}.json`), 'utf8'));
const dataFiles = () => fs.readdirSync(shell.dataDir);

function installer() {
  const cmd = {
    curseforge_addon_files: async (id: number) => filesAnswer[id] ?? [],
    curseforge_download_url: async () => null,
  } as unknown as CurseForgeCommands;
  return new ClassicInstaller({
    files: nativeBridge,
    service: new CurseForgeService(cmd),
    queue,
    runExclusive: (task) => queue.runExclusive(task),
    downloadZip: (url, name, id) => nativeBridge.downloadZipFromUrl(url, name, id),
    progress: new DownloadProgressHub(async () => undefined),
    undo: registry,
    sleep: async () => undefined,
    now: () => Date.parse('2025-03-01T12:00:00Z'),
  });
}

function context(extra: Partial<ClassicContext> = {}): ClassicContext {
  return {
    gamePath: path.join(shell.gameDir, 'Wow.exe'),
    expansion: 'wotlk-classic',
    serverName: 'Realm',
    toast: (text, kind, options) => {
      toasts.push({ text, kind, options });
    },
    ...extra,
  };
}

const mod = (id: number, name: string, fileName: string, modules: string[] = []): ClassicMod => ({
  id,
  name,
  slug: name.toLowerCase(),
  latestFiles: [{ id: id * 10, fileName, displayName: `${name} 1.0`, gameVersions: ['3.4.3'], releaseType: 1, downloadUrl: `https://cdn.test/${fileName}`, modules: modules.map((m) => ({ name: m })) }],
});

beforeEach(async () => {
  resetNativeBridgeForTests();
  clearSubscribers();
  shell = createFsShell();
  hosted = new Map();
  filesAnswer = {};
  gates = new Map();
  shell.handlers.download_zip_from_url = async ({ url, fileName }) => {
    await gates.get(String(url));
    const bytes = hosted.get(String(url));
    if (!bytes) throw { code: 'IO_ERROR', message: 'Download failed: 404 Not Found' };
    const target = path.join(shell.dataDir, String(fileName));
    fs.writeFileSync(target, bytes);
    return target;
  };
  installFakeShell(shell.handlers);
  await initNativeBridge();
  queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
  registry = new UndoRegistry();
  toasts = [];
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeShell();
  shell.cleanup();
});

describe('classic install', () => {
  it('falls back to the next address, extracts into AddOns, writes the record and removes the archive', async () => {
    hosted.set('https://edge.forgecdn.net/files/0/010/foo.zip', archiveOf({ 'Foo/Foo.toc': 'toc', 'Foo_Options/o.lua': 'o' }));
    const downloads = new DownloadsStore(null);
    const ok = await installer().install(context({ downloads }), mod(1, 'Foo', 'foo.zip'));
    expect(ok).toBe(true);
    expect(Object.keys(shell.tree())).toEqual(['.kestrova-classic/', '.kestrova-classic/1.json', 'Foo/', 'Foo/Foo.toc', 'Foo_Options/', 'Foo_Options/o.lua']);
    expect(recordOf(1)).toMatchObject({ id: 1, name: 'Foo', version: 'Foo 1.0', fileId: 10, fileName: 'foo.zip', modules: ['Foo', 'Foo_Options'], expansion: 'wotlk-classic', releaseType: 1, disableUpdates: false, installDate: '2025-03-01T12:00:00.000Z' });
    expect(dataFiles()).toEqual([]);
    expect(queue.installSlotCount()).toBe(0);
    expect(toasts.at(-1)).toMatchObject({ text: 'Foo installed successfully.', kind: 'success' });
    downloads.flush();
    expect(Object.values(downloads.downloads)[0]).toMatchObject({ status: 'completed', progress: 100, name: 'Foo', serverName: 'Realm' });
  });

  it('finds its folders by name when the archive only rewrites a folder nothing named', async () => {
    shell.write('Bar/Bar.toc', 'old');
    shell.write('Unrelated/u.lua', 'keep');
    hosted.set('https://cdn.test/bar.zip', archiveOf({ 'Bar/Bar.toc': 'new' }));
    expect(await installer().install(context(), mod(2, 'Bar', 'bar.zip'))).toBe(true);
    expect(recordOf(2).modules).toEqual(['Bar']);
    expect(shell.tree()['Bar/Bar.toc']).toBe('new');
    expect(shell.tree()['Unrelated/u.lua']).toBe('keep');
  });

  it('keeps the installed addon when the update fails after extraction, and keeps folders the new file lacks', async () => {
    shell.write('Foo/Foo.toc', 'v1');
    shell.write('Foo_Extra/x.lua', 'mine');
    shell.write('.kestrova-classic/1.json', JSON.stringify({ id: 1, name: 'Foo', modules: ['Foo', 'Foo_Extra'], fileId: 5, releaseType: 1, gameVersions: ['3.4.3'] }));
    const before = shell.tree();
    hosted.set('https://cdn.test/foo2.zip', archiveOf({ 'Foo/Foo.toc': 'v2', 'Foo_New/n.lua': 'n' }));
    const m = mod(1, 'Foo', 'foo2.zip');
    shell.failures.push({ cmd: 'fs_write', when: (a) => String(a.filePath).endsWith('1.json'), error: { code: 'IO_ERROR', message: 'disk full' } });
    const installed = await checkInstalledClassicAddons(nativeBridge, shell.gameDir);
    expect(await installer().install(context({ installed }), m, true)).toBe(false);
    expect(shell.tree()).toEqual(before);
    expect(toasts.at(-1)).toMatchObject({ text: 'Failed to install Foo: disk full', kind: 'danger' });
    expect(registry.keepIds(shell.addonsDir)).toEqual([]);

    expect(await installer().install(context({ installed }), m, true)).toBe(true);
    const tree = shell.tree();
    expect(tree['Foo/Foo.toc']).toBe('v2');
    expect(tree['Foo_Extra/x.lua']).toBe('mine');
    expect(recordOf(1).modules).toEqual(['Foo', 'Foo_New']);
    expect(fs.readdirSync(path.join(shell.gameDir, 'Interface', '.kestrova-undo'))).toEqual([]);
  });

  it('refuses a reinstall while a file of its folders is in use, and touches nothing', async () => {
    shell.write('Foo/Foo.toc', 'v1');
    shell.write('.kestrova-classic/1.json', JSON.stringify({ id: 1, name: 'Foo', modules: ['Foo'], fileId: 5, releaseType: 1, gameVersions: ['3.4.3'] }));
    shell.locked.add(path.join(shell.addonsDir, 'Foo', 'Foo.toc'));
    const before = shell.tree();
    hosted.set('https://cdn.test/foo2.zip', archiveOf({ 'Foo/Foo.toc': 'v2' }));
    const installed = await checkInstalledClassicAddons(nativeBridge, shell.gameDir);
    expect(await installer().install(context({ installed }), mod(1, 'Foo', 'foo2.zip'), true)).toBe(false);
    expect(shell.tree()).toEqual(before);
    expect(toasts.at(-1)).toMatchObject({ text: expect.stringContaining('Cannot update Foo because 1 file(s) are in use'), kind: 'danger' });
    expect(registry.keepIds(shell.addonsDir)).toEqual([]);
    expect(dataFiles()).toEqual([]);
  });

  // The row's Reinstall and Update All both reinstall the entry the list shows.
  it('a reinstall from an installed entry keeps the record\'s links', async () => {
    const links = { websiteUrl: 'https://www.curseforge.com/wow/addons/foo-bags', sourceUrl: 'https://github.com/me/foo' };
    shell.write('Foo/Foo.toc', 'v1');
    shell.write('.kestrova-classic/1.json', JSON.stringify({ id: 1, name: 'Foo', modules: ['Foo'], fileId: 5, releaseType: 1, gameVersions: ['3.4.3'], links, apiData: { name: 'Foo', slug: 'foo-bags', authors: [{ name: 'Me' }] } }));
    filesAnswer[1] = [{ id: 20, fileName: 'foo2.zip', displayName: 'Foo 2.0', gameVersions: ['3.4.3'], releaseType: 1, downloadUrl: 'https://cdn.test/foo2.zip' }];
    hosted.set('https://cdn.test/foo2.zip', archiveOf({ 'Foo/Foo.toc': 'v2' }));
    const installed = await checkInstalledClassicAddons(nativeBridge, shell.gameDir);
    expect(await installer().install(context({ installed }), modOfInstalled(installed['1']!), true)).toBe(true);
    expect(recordOf(1)).toMatchObject({ fileId: 20, links });
    expect(shell.tree()['Foo/Foo.toc']).toBe('v2');
  });

  it('a mod that brings its own links writes those', async () => {
    shell.write('.kestrova-classic/1.json', JSON.stringify({ id: 1, name: 'Foo', modules: ['Foo'], links: { websiteUrl: 'https://old.example/foo' } }));
    shell.write('Foo/Foo.toc', 'v1');
    hosted.set('https://cdn.test/foo.zip', archiveOf({ 'Foo/Foo.toc': 'v2' }));
    const installed = await checkInstalledClassicAddons(nativeBridge, shell.gameDir);
    expect(await installer().install(context({ installed }), { ...mod(1, 'Foo', 'foo.zip'), links: { websiteUrl: 'https://new.example/foo' } }, true)).toBe(true);
    expect(recordOf(1).links).toEqual({ websiteUrl: 'https://new.example/foo' });
  });

  it('lists AddOns before and after inside the extraction chain, so concurrent installs keep their own folders', async () => {
    let open!: () => void;
    gates.set('https://cdn.test/a.zip', new Promise<void>((r) => (open = r)));
    hosted.set('https://cdn.test/a.zip', archiveOf({ 'Alpha/Alpha.toc': 'a' }));
    hosted.set('https://cdn.test/b.zip', archiveOf({ 'Beta/Beta.toc': 'b' }));
    const inst = installer();
    const slowExtract = shell.handlers.extract_zip!;
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    shell.handlers.extract_zip = async (args) => {
      if (String(args.zipPath).includes('-b.zip')) await held;
      return slowExtract(args);
    };
    installFakeShell(shell.handlers);
    const b = inst.install(context(), mod(2, 'Beta', 'b.zip'));
    await new Promise((r) => setTimeout(r, 10));
    open();
    const a = inst.install(context(), mod(1, 'Alpha', 'a.zip'));
    await new Promise((r) => setTimeout(r, 10));
    release();
    expect(await Promise.all([a, b])).toEqual([true, true]);
    expect(recordOf(1).modules).toEqual(['Alpha']);
    expect(recordOf(2).modules).toEqual(['Beta']);
  });

  it('refuses a second install of the same addon and a fourth at once', async () => {
    for (const id of ['classic-1', 'x', 'y']) queue.acquireInstallSlot(id);
    expect(await installer().install(context(), mod(1, 'Foo', 'foo.zip'))).toBe(false);
    expect(toasts).toEqual([]);
    expect(await installer().install(context(), mod(2, 'Bar', 'bar.zip'))).toBe(false);
    expect(toasts.at(-1)).toMatchObject({ text: 'You can install up to 3 addons at once. Wait for one to finish, then try again.', kind: 'warning' });
    expect(await installer().install(context({ gamePath: '' }), mod(3, 'Baz', 'baz.zip'))).toBe(false);
  });
});

// The new folder cannot be taken out again after the update failed: the old version stays aside,
// and the failure says where it waits and offers Undo, as on the default page.
describe('classic update that cannot clear its remains', () => {
  it.each<[string, { code: string; message: string }, boolean]>([
    // case, the failure of the record write, whether the permission dialog also opens
    ['a full disk', { code: 'IO_ERROR', message: 'disk full' }, false],
    ['a permission failure', { code: 'EPERM', message: 'operation not permitted' }, true],
  ])('after %s names the kept-aside batch and Undo puts the old version back', async (_case, cause, dialog) => {
    shell.write('Foo/Foo.toc', 'v1');
    shell.write('.kestrova-classic/1.json', JSON.stringify({ id: 1, name: 'Foo', modules: ['Foo'], fileId: 5, releaseType: 1, gameVersions: ['3.4.3'] }));
    const before = shell.tree();
    filesAnswer[1] = [{ id: 20, fileName: 'foo2.zip', displayName: 'Foo 2.0', gameVersions: ['3.4.3'], releaseType: 1, downloadUrl: 'https://cdn.test/foo2.zip' }];
    hosted.set('https://cdn.test/foo2.zip', archiveOf({ 'Foo/Foo.toc': 'v2' }));
    shell.failures.push({ cmd: 'fs_write', when: (a) => String(a.filePath).endsWith('1.json'), error: cause });
    shell.failures.push({ cmd: 'fs_delete', when: (a) => a.targetPath === path.join(shell.addonsDir, 'Foo'), error: { code: 'IO_ERROR', message: 'Device or resource busy' } });
    const rescan = vi.fn();
    const onPermissionError = vi.fn();
    const entry = (await checkInstalledClassicAddons(nativeBridge, shell.gameDir))['1']!;
    expect(await installer().updateOne(context({ rescan, onPermissionError }), entry)).toBe(false);

    const [undoId] = registry.keepIds(shell.addonsDir);
    expect(undoId).toBeDefined();
    expect(onPermissionError).toHaveBeenCalledTimes(dialog ? 1 : 0);
    const failure = toasts.find((t) => t.kind === 'danger')!;
    expect(failure.text).toContain(`Failed to update Foo: ${cause.message}`);
    expect(failure.text).toContain('the previous version was kept aside');
    expect(failure.text).toContain(`The previous version waits in "${path.join(shell.gameDir, 'Interface', '.kestrova-undo', undoId!)}"`);
    expect(failure.options).toMatchObject({ actionLabel: 'Undo', duration: 10_000 });

    fs.rmSync(path.join(shell.addonsDir, 'Foo'), { recursive: true });
    await (failure.options!.onAction as () => Promise<void>)();
    expect(toasts.at(-1)).toMatchObject({ text: 'The previous version was put back.', kind: 'success' });
    expect(rescan).toHaveBeenCalled();
    expect(shell.tree()).toEqual(before);
    expect(registry.keepIds(shell.addonsDir)).toEqual([]);
  });
});

describe('classic updates setting', () => {
  it.each<[string, 'download_zip_from_url' | 'extract_zip', boolean]>([
    // case, the update's step that is held, whether the toggle can finish while it is held
    ['while the update downloads', 'download_zip_from_url', true],
    ['while the update extracts in the chain', 'extract_zip', false],
  ])('a toggle %s keeps both the new file and the new flag', async (_case, held, toggleFirst) => {
    shell.write('Foo/Foo.toc', 'v1');
    shell.write('.kestrova-classic/1.json', JSON.stringify({ id: 1, name: 'Foo', version: 'Foo 1.0', fileId: 10, modules: ['Foo'], releaseType: 1, gameVersions: ['3.4.3'], disableUpdates: false }));
    hosted.set('https://cdn.test/foo2.zip', archiveOf({ 'Foo/Foo.toc': 'v2' }));
    filesAnswer[1] = [{ id: 20, fileName: 'foo2.zip', displayName: 'Foo 2.0', gameVersions: ['3.4.3'], releaseType: 1, downloadUrl: 'https://cdn.test/foo2.zip' }];
    const inner = shell.handlers[held]!;
    let reached!: () => void;
    const atStep = new Promise<void>((resolve) => (reached = resolve));
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    shell.handlers[held] = async (args) => {
      reached();
      await gate;
      return inner(args);
    };
    installFakeShell(shell.handlers);
    const inst = installer();
    const entry = (await checkInstalledClassicAddons(nativeBridge, shell.gameDir))['1']!;
    const update = inst.updateOne(context(), entry);
    await atStep;
    const toggle = inst.toggleUpdates(context().gamePath!, entry);
    if (toggleFirst) expect(await toggle).toBe(true);
    release();
    expect(await update).toBe(true);
    expect(await toggle).toBe(true);
    expect(recordOf(1)).toMatchObject({ fileId: 20, version: 'Foo 2.0', disableUpdates: true });
    expect(shell.tree()['Foo/Foo.toc']).toBe('v2');
  });
});

describe('classic delete', () => {
  const seed = () => {
    shell.write('Foo/Foo.toc', 'toc');
    shell.write('.kestrova-classic/1.json', JSON.stringify({ id: 1, name: 'Foo', modules: ['Foo'] }));
  };

  it('stages the folders, hides the record until the toast ends, and Undo brings both back', async () => {
    seed();
    const before = shell.tree();
    const skipIds = new Set<string>();
    const installed = await checkInstalledClassicAddons(nativeBridge, shell.gameDir);
    const rescan = vi.fn(async () => checkInstalledClassicAddons(nativeBridge, shell.gameDir, { skipIds }));
    const ctx = { files: nativeBridge, registry, gamePath: shell.gameDir, skipIds, toast: context().toast, rescan, sleep: async () => undefined };
    expect(await deleteClassicAddon(ctx, installed['1']!)).toBe(true);
    expect(shell.tree()).toEqual({ '.kestrova-classic/': '<dir>' });
    expect(skipIds.has('1')).toBe(true);
    const toast = toasts.at(-1)!;
    expect(toast).toMatchObject({ text: '"Foo" and related folders deleted successfully.', options: { duration: 10_000, actionLabel: 'Undo' } });
    await (toast.options!.onAction as () => Promise<void>)();
    expect(shell.tree()).toEqual(before);
    expect(skipIds.size).toBe(0);
    expect(Object.keys(await rescan.mock.results.at(-1)!.value)).toEqual(['1']);
  });

  it('purges the staged folders when the toast expires', async () => {
    seed();
    const skipIds = new Set<string>();
    const installed = await checkInstalledClassicAddons(nativeBridge, shell.gameDir);
    const ctx = { files: nativeBridge, registry, gamePath: shell.gameDir, skipIds, toast: context().toast, rescan: () => undefined, sleep: async () => undefined };
    await deleteClassicAddon(ctx, installed['1']!);
    (toasts.at(-1)!.options!.onExpire as () => void)();
    await new Promise((r) => setTimeout(r, 0));
    expect(fs.readdirSync(path.join(shell.gameDir, 'Interface', '.kestrova-undo'))).toEqual([]);
    expect(skipIds.size).toBe(0);
    expect(registry.keepIds(shell.addonsDir)).toEqual([]);
  });

  it('removes only the record of an addon whose folders were removed by hand', async () => {
    seed();
    const installed = await checkInstalledClassicAddons(nativeBridge, shell.gameDir);
    fs.rmSync(path.join(shell.addonsDir, 'Foo'), { recursive: true });
    shell.write('Other/o.lua', 'o');
    const ctx = { files: nativeBridge, registry, gamePath: shell.gameDir, skipIds: new Set<string>(), toast: context().toast, rescan: () => undefined };
    expect(await deleteClassicAddon(ctx, installed['1']!)).toBe(true);
    expect(shell.tree()).toEqual({ '.kestrova-classic/': '<dir>', 'Other/': '<dir>', 'Other/o.lua': 'o' });
    expect(toasts.at(-1)?.options).toBeUndefined();
  });
});
