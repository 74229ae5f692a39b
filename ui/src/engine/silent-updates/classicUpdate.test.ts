import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bytesToBase64 } from '../../bridge/base64';
import { nativeBridge, resetNativeBridgeForTests } from '../../bridge/facade';
import { archiveBytes, archiveOf, snapshot, startFsShellBridge, type FsShell } from '../../test/fsBackedShell';
import { removeFakeShell } from '../../test/fakeShell';
import { deleteClassicAddon } from '../classic/ClassicDelete';
import { ClassicInstaller } from '../classic/ClassicInstaller';
import { checkInstalledClassicAddons } from '../classic/ClassicTracking';
import { CurseForgeService, type CurseForgeCommands } from '../classic/CurseForgeService';
import type { DownloadsController } from '../downloads/DownloadsStore';
import { DownloadProgressHub } from '../downloads/progressEvents';
import { AddonInstallQueue } from '../install-queue/AddonInstallQueue';
import { UndoRegistry } from '../install/undoRegistry';
import { bridgeClassicFiles } from './bridgeClassicFiles';
import { applyClassicUpdate, readClassicRecords } from './classicUpdate';
import type { ClassicRecord, CurseForgeFile } from './classicUpdateCheck';

function downloads() {
  return { addDownload: vi.fn(), updateDownload: vi.fn(), removeDownload: vi.fn(), completeDownload: vi.fn(), downloads: {}, activeDownloads: [] } satisfies DownloadsController;
}

const RECORD: ClassicRecord = { id: 11, name: 'Bagger', title: 'Bagger', fileId: 100, releaseType: 2, installDate: '2024-01-01T00:00:00.000Z', modules: ['Bagger'], gameVersions: ['3.4.2', '3.4.3'] };
const FILE: CurseForgeFile = { id: 200, displayName: 'Bagger 2.0', fileName: 'Bagger-2.0.zip', releaseType: 1, gameVersions: ['3.4.3'], downloadUrl: 'https://edge.forgecdn.net/Bagger-2.0.zip' };
const NOW = Date.UTC(2025, 0, 2);

let shell: FsShell;
let queue: AddonInstallQueue;
let registry: UndoRegistry;

beforeEach(async () => {
  shell = await startFsShellBridge();
  queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
  registry = new UndoRegistry();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeShell();
  resetNativeBridgeForTests();
  shell.cleanup();
});

const recordOnDisk = () => JSON.parse(fs.readFileSync(path.join(shell.addonsDir, '.kestrova-classic', '11.json'), 'utf8'));
const undoRoot = () => path.join(shell.gameDir, 'Interface', '.kestrova-undo');
const undoBatches = () => (fs.existsSync(undoRoot()) ? fs.readdirSync(undoRoot()) : []);

describe('applyClassicUpdate', () => {
  // Bagger v1 with a file v2 no longer ships, and an options folder the new file lacks.
  beforeEach(() => {
    shell.write('Bagger/Bagger.toc', 'v1');
    shell.write('Bagger/Old.lua', 'gone in v2');
    shell.write('Bagger_Options/o.lua', 'mine');
    shell.write('.kestrova-classic/11.json', JSON.stringify({ ...RECORD, modules: ['Bagger', 'Bagger_Options'], disableUpdates: false }, null, 2));
  });

  function update(archive: Uint8Array | null, d = downloads(), fetchArchive?: () => Promise<{ ok: boolean; statusText: string; base64(): Promise<string> }>) {
    const fetcher = fetchArchive ?? (async () => ({ ok: true, statusText: 'OK', base64: async () => bytesToBase64(archive!) }));
    const record = { ...RECORD, modules: ['Bagger', 'Bagger_Options'] };
    return applyClassicUpdate(
      { files: bridgeClassicFiles(), fetchArchive: fetcher, now: () => NOW, yieldToPage: async () => undefined, runExclusive: (task) => queue.runExclusive(task), undo: registry, sleep: async () => undefined },
      record,
      FILE,
      { s_name: 'Era' },
      shell.gameDir,
      '3.4.3',
      { user: {}, downloadsContext: d, signal: new AbortController().signal },
    );
  }

  it('replaces the folders it ships, keeps the others, writes the record and leaves no undo batch or archive behind', async () => {
    const d = downloads();
    expect(await update(archiveOf({ 'Bagger/Bagger.toc': 'v2', 'Bagger/New.lua': 'n' }), d)).toBe(true);
    const tree = shell.tree();
    expect(Object.keys(tree).filter((k) => !k.startsWith('.'))).toEqual(['Bagger/', 'Bagger/Bagger.toc', 'Bagger/New.lua', 'Bagger_Options/', 'Bagger_Options/o.lua']);
    expect(tree['Bagger/Bagger.toc']).toBe('v2');
    expect(recordOnDisk()).toMatchObject({ id: 11, version: 'Bagger 2.0', fileId: 200, fileName: 'Bagger-2.0.zip', releaseType: 1, gameVersions: ['3.4.3'], installDate: '2024-01-01T00:00:00.000Z', disableUpdates: false });
    expect(undoBatches()).toEqual([]);
    expect(registry.keepIds(shell.addonsDir)).toEqual([]);
    expect(fs.readdirSync(shell.dataDir)).toEqual([]);
    expect(d.completeDownload).toHaveBeenCalledWith(expect.stringMatching(/^silent-classic-11-/), { name: 'Bagger', image: 'public/default-image.jpg', serverName: 'Era', type: 'addon' });
  });

  it('waits for the extraction chain before it touches AddOns', async () => {
    let release!: () => void;
    const held = queue.runExclusive(() => new Promise<void>((r) => (release = r)));
    const before = shell.tree();
    const run = update(archiveOf({ 'Bagger/Bagger.toc': 'v2' }));
    await new Promise((r) => setTimeout(r, 20));
    expect(fs.readdirSync(shell.dataDir)).toEqual([`temp_silent_classic_11_${NOW}.zip`]);
    expect(shell.tree()).toEqual(before);
    release();
    await held;
    expect(await run).toBe(true);
    expect(shell.tree()['Bagger/Bagger.toc']).toBe('v2');
  });

  it.each<[string, () => Uint8Array, RegExp]>([
    // case, what goes wrong and the archive it comes with, the failure
    ['the extraction breaks half-way', () => archiveBytes([['Bagger/Bagger.toc', 'v2'], ['Bagger/New.lua', { fail: 'invalid Zip archive: CRC mismatch' }]]), /CRC mismatch/],
    [
      'a file of its folders is in use',
      () => {
        shell.locked.add(path.join(shell.addonsDir, 'Bagger_Options', 'o.lua'));
        return archiveOf({ 'Bagger/Bagger.toc': 'v2' });
      },
      /Cannot update Bagger_Options because 1 file\(s\) are in use/,
    ],
    [
      'the record cannot be verified',
      () => {
        let reads = 0;
        // The chain's own look at the record, the copy kept for putting it back, then the check.
        shell.failures.push({ cmd: 'fs_read_text', when: (a) => String(a.filePath).endsWith('11.json') && ++reads === 3, error: { code: 'IO_ERROR', message: 'Input/output error' } });
        return archiveOf({ 'Bagger/Bagger.toc': 'v2' });
      },
      /could not be verified/,
    ],
  ])('leaves the installed version, its record and nothing else behind when %s', async (_case, setup, failure) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const archive = setup();
    const before = shell.tree();
    const d = downloads();
    await expect(update(archive, d)).rejects.toThrow(failure);
    expect(shell.tree()).toEqual(before);
    expect(undoBatches()).toEqual([]);
    expect(registry.keepIds(shell.addonsDir)).toEqual([]);
    expect(fs.readdirSync(shell.dataDir)).toEqual([]);
    expect(d.updateDownload).toHaveBeenLastCalledWith(expect.any(String), { status: 'error', step: expect.stringMatching(failure) });
    expect(d.completeDownload).not.toHaveBeenCalled();
  });

  it('keeps the old version aside, remembered and logged, when the broken new folder cannot be taken out', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const oldBagger = snapshot(path.join(shell.addonsDir, 'Bagger'));
    shell.failures.push({ cmd: 'fs_delete', when: (a) => a.targetPath === path.join(shell.addonsDir, 'Bagger'), error: { code: 'IO_ERROR', message: 'Device or resource busy' } });
    const d = downloads();
    await expect(update(archiveBytes([['Bagger/Bagger.toc', 'v2'], ['Bagger/New.lua', { fail: 'CRC mismatch' }]]), d)).rejects.toMatchObject({ keptAside: { addonsDir: shell.addonsDir } });
    const [undoId] = registry.keepIds(shell.addonsDir);
    expect(undoBatches()).toEqual([undoId]);
    expect(snapshot(path.join(undoRoot(), undoId!, 'Bagger'))).toEqual(oldBagger);
    expect(recordOnDisk()).toMatchObject({ fileId: 100 });
    expect(errors).toHaveBeenCalledWith('[SilentUpdates] Classic update failed; the previous version waits in', undoRoot(), [undoId], 'Bagger');
    expect(d.updateDownload).toHaveBeenLastCalledWith(expect.any(String), { status: 'error', step: expect.stringContaining('the previous version was kept aside') });
  });

  it('leaves the installed addon alone when the download fails, and clears the entry after 3 s', async () => {
    vi.useFakeTimers();
    const before = shell.tree();
    const d = downloads();
    const run = update(null, d, async () => ({ ok: false, statusText: 'Forbidden', base64: async () => '' }));
    await expect(run).rejects.toThrow('Failed to download addon: Forbidden');
    expect(shell.tree()).toEqual(before);
    expect(d.updateDownload).toHaveBeenLastCalledWith(expect.any(String), { status: 'error', step: 'Failed to download addon: Forbidden' });
    await vi.advanceTimersByTimeAsync(3_000);
    expect(d.removeDownload).toHaveBeenCalled();
  });
});

describe('applyClassicUpdate against the classic page', () => {
  let toasts: Array<{ text: string; kind?: string; options?: Record<string, unknown> }>;
  const NEW_ARCHIVE = bytesToBase64(archiveOf({ 'Bagger/Bagger.toc': 'v2' }));

  beforeEach(() => {
    toasts = [];
    shell.write('Bagger/Bagger.toc', 'v1');
    shell.write('.kestrova-classic/11.json', JSON.stringify({ ...RECORD, disableUpdates: false }, null, 2));
  });

  // The silent update with its download held until the returned release is called.
  async function heldUpdate() {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const [record] = await readClassicRecords(nativeBridge, shell.gameDir, (task) => queue.runExclusive(task));
    const d = downloads();
    const fetchArchive = async () => {
      await gate;
      return { ok: true, statusText: 'OK', base64: async () => NEW_ARCHIVE };
    };
    const run = applyClassicUpdate({ files: bridgeClassicFiles(), fetchArchive, now: () => NOW, yieldToPage: async () => undefined, runExclusive: (task) => queue.runExclusive(task), undo: registry }, record!, FILE, { s_name: 'Era' }, shell.gameDir, '3.4.3', {
      user: {},
      downloadsContext: d,
      signal: new AbortController().signal,
    });
    return { run, release, downloads: d };
  }

  const pageInstaller = () =>
    new ClassicInstaller({
      files: nativeBridge,
      service: new CurseForgeService({} as CurseForgeCommands),
      queue,
      runExclusive: (task) => queue.runExclusive(task),
      downloadZip: async () => '',
      progress: new DownloadProgressHub(async () => undefined),
      undo: registry,
    });

  it('leaves the addon alone when "Disable updates" lands while its file downloads', async () => {
    const update = await heldUpdate();
    const entry = (await checkInstalledClassicAddons(nativeBridge, shell.gameDir))['11']!;
    expect(await pageInstaller().toggleUpdates(shell.gameDir, entry)).toBe(true);
    update.release();
    expect(await update.run).toBe(false);
    expect(recordOnDisk()).toMatchObject({ fileId: 100, disableUpdates: true });
    expect(shell.tree()['Bagger/Bagger.toc']).toBe('v1');
    expect(update.downloads.completeDownload).not.toHaveBeenCalled();
    expect(update.downloads.removeDownload).toHaveBeenCalled();
    expect(fs.readdirSync(shell.dataDir)).toEqual([]);
  });

  it.each<[string, boolean]>([
    // case, whether the update lands before the delete has removed the record
    ['after the delete finished', false],
    ['between the folders moving aside and the record going', true],
  ])('brings no deleted addon back when the delete lands while its file downloads (%s)', async (_case, landsInGap) => {
    const before = shell.tree();
    const update = await heldUpdate();
    const entry = (await checkInstalledClassicAddons(nativeBridge, shell.gameDir))['11']!;
    let staged!: () => void;
    const stagedNow = new Promise<void>((r) => (staged = r));
    let finishRescan!: () => void;
    const rescanHeld = new Promise<void>((r) => (finishRescan = r));
    const skipIds = new Set<string>();
    const deleting = deleteClassicAddon(
      {
        files: nativeBridge,
        registry,
        gamePath: shell.gameDir,
        skipIds,
        toast: (text, kind, options) => void toasts.push({ text, kind, options }),
        rescan: async () => {
          staged();
          if (landsInGap) await rescanHeld;
        },
        sleep: async () => undefined,
        runExclusive: (task) => queue.runExclusive(task),
      },
      entry,
    );
    await stagedNow;
    if (!landsInGap) expect(await deleting).toBe(true);
    update.release();
    expect(await update.run).toBe(false);
    finishRescan();
    expect(await deleting).toBe(true);
    expect(shell.tree()).toEqual({ '.kestrova-classic/': '<dir>' });

    const undo = toasts.find((t) => t.options?.actionLabel === 'Undo')!;
    await (undo.options!.onAction as () => Promise<void>)();
    expect(toasts.map((t) => t.text)).not.toContainEqual(expect.stringContaining('a folder of the same name exists'));
    expect(shell.tree()).toEqual(before);
  });
});

describe('readClassicRecords', () => {
  it('answers the records the classic page lists and removes one whose folders are all gone', async () => {
    shell.write('Bagger/Bagger.toc', '');
    shell.write('.kestrova-classic/11.json', JSON.stringify(RECORD));
    shell.write('.kestrova-classic/12.json', JSON.stringify({ id: 12, name: 'Gone', modules: ['Gone'], installDate: '2024-01-01T00:00:00.000Z', fileId: 1 }));
    const records = await readClassicRecords(nativeBridge, shell.gameDir, (task) => task());
    expect(records.map((r) => r.id)).toEqual([11]);
    expect(fs.existsSync(path.join(shell.addonsDir, '.kestrova-classic', '12.json'))).toBe(false);
  });
});
