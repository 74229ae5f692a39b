import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nativeBridge } from '../../bridge/facade';
import { archiveOf, startFsShellBridge, type FsShell } from '../../test/fsBackedShell';
import { installFakeShell } from '../../test/fakeShell';
import type { CatalogAddon } from '../catalog/types';
import { DownloadProgressHub } from '../downloads/progressEvents';
import { AddonInstallQueue } from '../install-queue/AddonInstallQueue';
import { keptAsideOf } from './keptAside';
import { NO_ADDON_IN_ARCHIVE } from './placement';
import { INVALID_INSTALL_PATH, NO_SOURCE_URL, installSelectedAddon, markFolderAsCustom, type SelectionInstallRequest } from './selectionInstall';
import { UndoRegistry } from './undoRegistry';

const URL_ = 'https://cdn.test/files/BagsPlus.zip';
const chosen: CatalogAddon = { id: 41, title: 'Bags Plus', custom_fields: { version: '2.0', file: URL_, folder_list: [['Bags', '1'], ['Bags_Options', '0']] } };
const other: CatalogAddon = { id: 42, title: 'Bags Classic', custom_fields: { version: '1.0', file: 'https://cdn.test/files/Old.zip', folder_list: [['Bags', '1'], ['Bags_Config', '0']] } };

let shell: FsShell;
let hub: DownloadProgressHub;

beforeEach(async () => {
  shell = await startFsShellBridge();
  shell.write('Bags/Bags.toc', 'user copy');
  shell.write('Bags_Config/c.lua', 'settings');
  shell.write('Unrelated/Unrelated.toc', 'keep');
  shell.downloads.set(URL_, archiveOf({ 'Bags/Bags.toc': 'v2', 'Bags_Options/o.lua': 'options' }));
  hub = new DownloadProgressHub(async () => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  shell.cleanup();
});

function install(extra: Partial<SelectionInstallRequest> = {}, undo = new UndoRegistry()) {
  const queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
  return installSelectedAddon(
    { files: nativeBridge, progress: hub, runExclusive: (task) => queue.runExclusive(task), undo, now: () => 1_700_000_000_000 },
    { addon: chosen, candidates: [chosen, other], gameDir: shell.gameDir, addonsDir: shell.addonsDir, groupFolder: 'Bags', ...extra },
  );
}

const dataLeft = () => Object.keys(shell.tree(shell.dataDir));
const undoRoot = () => path.join(shell.gameDir, 'Interface', '.kestrova-undo');
const undoBatches = () => (fs.existsSync(undoRoot()) ? fs.readdirSync(undoRoot()) : []);
const TRACKING = 'ID: 41\nFolders: Bags,Bags_Options\nUpdatedAt: 2023-11-14T22:13:20.000Z';

describe('the install chosen in the selection dialog', () => {
  it('replaces the folders of every candidate, writes the tracking file and removes the archive', async () => {
    const shown: number[] = [];
    const download = shell.handlers.download_zip_from_url!;
    shell.handlers.download_zip_from_url = (args) => {
      for (const loaded of [1_000, 2_000]) hub.dispatch({ id: args.progressId, loaded, total: 4_000 });
      return download(args);
    };
    installFakeShell(shell.handlers);
    const placed = await install({ onProgress: (p) => shown.push(p) });

    const tree = shell.tree();
    expect(tree['Bags/Bags.toc']).toBe('v2');
    expect(tree['Bags_Options/o.lua']).toBe('options');
    expect(tree['Bags_Config/']).toBeUndefined();
    expect(tree['Unrelated/Unrelated.toc']).toBe('keep');
    expect(tree['Bags/Bags.kestrova']).toContain('ID: 41');
    expect(Object.keys(placed)).toEqual(['Bags']);
    expect(shown).toEqual([25, 50, 100]);
    expect(dataLeft()).toEqual([]);
  });

  it.each([
    { name: 'the download fails', fail: () => shell.downloads.delete(URL_) },
    { name: 'the archive cannot be unpacked', fail: () => shell.failures.push({ cmd: 'extract_zip', when: () => true, error: { code: 'IO_ERROR', message: 'bad archive' } }) },
    { name: 'the archive is not a ZIP', fail: () => shell.downloads.set(URL_, new TextEncoder().encode('not a zip')) },
  ])('keeps the installed folders as they were when $name', async ({ fail }) => {
    fail();
    const before = shell.tree();
    await expect(install()).rejects.toBeTruthy();
    expect(shell.tree()).toEqual(before);
    expect(dataLeft()).toEqual([]);
  });

  it.each([
    { name: 'an AddOns folder outside the game', extra: { addonsDir: '/tmp/elsewhere/AddOns' }, code: INVALID_INSTALL_PATH },
    { name: 'no file address', extra: { addon: { ...chosen, custom_fields: { ...chosen.custom_fields, file: '' } } }, code: NO_SOURCE_URL },
  ])('refuses $name before anything is downloaded or moved', async ({ extra, code }) => {
    const before = shell.tree();
    await expect(install(extra)).rejects.toMatchObject({ code });
    expect(shell.tree()).toEqual(before);
    expect(dataLeft()).toEqual([]);
  });
});

describe('tracking writes of the selection dialog', () => {
  it('the install writes its tracking file inside its turn of the extraction chain', async () => {
    const queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
    let chainFree = true;
    const order: string[] = [];
    const write = shell.handlers.fs_write!;
    shell.handlers.fs_write = (args) => (order.push(`write ${chainFree ? 'outside' : 'inside'}`), write(args));
    installFakeShell(shell.handlers);
    const runExclusive = <T,>(task: () => Promise<T>) =>
      queue.runExclusive(async () => {
        chainFree = false;
        try {
          return await task();
        } finally {
          chainFree = true;
        }
      });
    await installSelectedAddon(
      { files: nativeBridge, progress: hub, runExclusive, undo: new UndoRegistry(), now: () => 1_700_000_000_000 },
      { addon: chosen, candidates: [chosen, other], gameDir: shell.gameDir, addonsDir: shell.addonsDir, groupFolder: 'Bags' },
    );
    expect(order).toEqual(['write inside']);
    expect(shell.tree()['Bags/Bags.kestrova']).toContain('ID: 41');
  });

  it('the custom mark waits for the chain and never makes a folder that was moved aside', async () => {
    const queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
    const deps = { files: nativeBridge, runExclusive: <T,>(task: () => Promise<T>) => queue.runExclusive(task), now: () => 1_700_000_000_000 };
    let release!: () => void;
    // A delete holds the chain with Bags staged for its Undo.
    const held = queue.runExclusive(async () => {
      await nativeBridge.stageAddonFoldersForUndo(shell.addonsDir, ['Bags']);
      await new Promise<void>((r) => (release = r));
    });
    const marking = markFolderAsCustom(deps, { addonsDir: shell.addonsDir, folder: 'Bags', id: 41 });
    await vi.waitFor(() => expect(release).toBeTypeOf('function'));
    release();
    await held;
    await expect(marking).rejects.toMatchObject({ code: 'NOT_FOUND' });
    expect(shell.tree()['Bags/']).toBeUndefined();

    shell.write('Bags/Bags.toc', 'user copy');
    await markFolderAsCustom(deps, { addonsDir: shell.addonsDir, folder: 'Bags', id: 41 });
    expect(shell.tree()['Bags/Bags.kestrova']).toBe('ID: 41\nFolders: Bags\nFilename: custom-addon\nDisableUpdates: true\nCustomAddon: true\nUpdatedAt: 2023-11-14T22:13:20.000Z');
  });
});

// The chosen archive is placed like any install's: renamed or flattened to the catalogue's folders,
// its stray files removed, and refused when the game would not load its main folder.
describe('placement of the archive chosen in the selection dialog', () => {
  const untouched = { 'Unrelated/': '<dir>', 'Unrelated/Unrelated.toc': 'keep' };

  it.each<{ name: string; archive: Record<string, string>; expected: Record<string, string> }>([
    {
      name: 'a versioned wrapper folder Bags-2.0 holding Bags.toc becomes Bags',
      archive: { 'Bags-2.0/Bags.toc': 'v2', 'Bags-2.0/core.lua': 'new' },
      expected: { 'Bags/': '<dir>', 'Bags/Bags.toc': 'v2', 'Bags/core.lua': 'new', 'Bags/Bags.kestrova': TRACKING, ...untouched },
    },
    {
      name: 'one top folder holding Bags and Bags_Options is flattened and goes',
      archive: { 'Pack/Bags/Bags.toc': 'v2', 'Pack/Bags_Options/Bags_Options.toc': 'o' },
      expected: { 'Bags/': '<dir>', 'Bags/Bags.toc': 'v2', 'Bags/Bags.kestrova': TRACKING, 'Bags_Options/': '<dir>', 'Bags_Options/Bags_Options.toc': 'o', ...untouched },
    },
    {
      name: 'stray files beside the folders and a LICENSE are removed',
      archive: { 'Bags/Bags.toc': 'v2', 'notes.txt': 'x', LICENSE: 'MIT' },
      expected: { 'Bags/': '<dir>', 'Bags/Bags.toc': 'v2', 'Bags/Bags.kestrova': TRACKING, ...untouched },
    },
  ])('$name', async ({ archive, expected }) => {
    shell.downloads.set(URL_, archiveOf(archive));
    const undo = new UndoRegistry();
    const placed = await install({}, undo);
    expect(shell.tree()).toEqual(expected);
    expect(Object.keys(placed)).toEqual(['Bags']);
    expect(undoBatches()).toEqual([]);
    expect(undo.keepIds(shell.addonsDir)).toEqual([]);
    expect(dataLeft()).toEqual([]);
  });

  it.each<{ name: string; archive: Record<string, string> }>([
    { name: 'an archive without any .toc', archive: { 'Bags-2.0/core.lua': 'x' } },
    { name: 'a main folder without its .toc beside a folder that has one', archive: { 'Bags/core.lua': 'x', 'Bags_Options/Bags_Options.toc': 'o' } },
    { name: 'only the options folder', archive: { 'Bags_Options/Bags_Options.toc': 'o' } },
  ])('$name fails with the no-addon error and puts the working copy back', async ({ archive }) => {
    shell.downloads.set(URL_, archiveOf(archive));
    const before = shell.tree();
    const undo = new UndoRegistry();
    await expect(install({}, undo)).rejects.toMatchObject({ code: NO_ADDON_IN_ARCHIVE, message: 'The downloaded archive holds no addon: none of its folders has a .toc file.' });
    expect(shell.tree()).toEqual(before);
    expect(undoBatches()).toEqual([]);
    expect(undo.keepIds(shell.addonsDir)).toEqual([]);
    expect(dataLeft()).toEqual([]);
  });

  it('a failure whose new folder cannot be cleared keeps the working copy aside and says where', async () => {
    shell.downloads.set(URL_, archiveOf({ 'Bags-2.0/Bags.toc': 'v2' }));
    shell.failures.push({ cmd: 'fs_write', when: () => true, error: { code: 'IO_ERROR', message: 'No space left on device' } });
    shell.failures.push({ cmd: 'fs_delete', when: (a) => a.targetPath === path.join(shell.addonsDir, 'Bags'), error: { code: 'IO_ERROR', message: 'Device or resource busy' } });
    const undo = new UndoRegistry();
    const error = await install({}, undo).catch((e: unknown) => e);
    const kept = keptAsideOf(error);
    expect(kept).toEqual({ addonsDir: shell.addonsDir, undoIds: undo.keepIds(shell.addonsDir) });
    const batch = path.join(undoRoot(), kept!.undoIds[0]!);
    expect(fs.readdirSync(batch).sort()).toEqual(['.kept-aside', 'Bags', 'Bags_Config']);
    expect(fs.readFileSync(path.join(batch, 'Bags', 'Bags.toc'), 'utf8')).toBe('user copy');
  });
});
