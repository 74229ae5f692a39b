import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bytesToBase64 } from '../../bridge/base64';
import { commands } from '../../bridge/commands';
import { initNativeBridge, nativeBridge, resetNativeBridgeForTests } from '../../bridge/facade';
import { clearSubscribers } from '../../bridge/relay';
import { archiveOf, createFsShell, type FsShell } from '../../test/fsBackedShell';
import { installFakeShell, removeFakeShell } from '../../test/fakeShell';
import { resolveAddonsFolder } from '../addonsFolder';
import { deleteClassicAddon } from '../classic/ClassicDelete';
import { ClassicInstaller } from '../classic/ClassicInstaller';
import { checkInstalledClassicAddons } from '../classic/ClassicTracking';
import { CurseForgeService, type CurseForgeCommands } from '../classic/CurseForgeService';
import type { DownloadsController } from '../downloads/DownloadsStore';
import { DownloadProgressHub } from '../downloads/progressEvents';
import { AddonInstallQueue } from '../install-queue/AddonInstallQueue';
import { UndoRegistry } from '../install/undoRegistry';
import { applyClassicUpdate, readClassicRecords, type ClassicFiles } from './classicUpdate';
import type { ClassicRecord, CurseForgeFile } from './classicUpdateCheck';

// The installed addon: its record and its folder, as the pass found them.
function files() {
  const written = new Map<string, string>([
    ['/c/Interface/AddOns/.kestrova-classic/11.json', JSON.stringify(RECORD)],
    ['/c/Interface/AddOns/Bagger', '<dir>'],
  ]);
  const f = {
    written,
    resolveAddonsFolder: vi.fn(async () => '/c/Interface/AddOns'),
    pathJoin: (...p: string[]) => p.join('/'),
    fileExists: vi.fn(async (p: string) => written.has(p)),
    readFile: vi.fn(async (p: string) => {
      if (!written.has(p)) throw new Error(`missing ${p}`);
      return written.get(p)!;
    }),
    createFolder: vi.fn(async () => null),
    createHiddenFolder: vi.fn(async () => null),
    writeBase64: vi.fn(async (p: string, b: string) => void written.set(p, b)),
    overwriteFile: vi.fn(async (p: string, c: string) => void written.set(p, c)),
    extractZip: vi.fn(async () => null),
    deleteFile: vi.fn(async (p: string) => void written.delete(p)),
    userDataPath: () => '/data',
  } satisfies ClassicFiles & { written: Map<string, string> };
  return f;
}

function downloads() {
  return { addDownload: vi.fn(), updateDownload: vi.fn(), removeDownload: vi.fn(), completeDownload: vi.fn(), downloads: {}, activeDownloads: [] } satisfies DownloadsController;
}

const RECORD: ClassicRecord = { id: 11, name: 'Bagger', title: 'Bagger', fileId: 100, releaseType: 2, installDate: '2024-01-01T00:00:00.000Z', modules: ['Bagger'], gameVersions: ['3.4.2', '3.4.3'] };
const FILE: CurseForgeFile = { id: 200, displayName: 'Bagger 2.0', fileName: 'Bagger-2.0.zip', releaseType: 1, gameVersions: ['3.4.3'], downloadUrl: 'https://edge.forgecdn.net/Bagger-2.0.zip' };
const NOW = Date.UTC(2025, 0, 2);

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('applyClassicUpdate', () => {
  it('extracts the new file, drops the temporary archive and rewrites the record for the target version', async () => {
    const f = files();
    const d = downloads();
    const fetchArchive = vi.fn(async () => ({ ok: true, statusText: 'OK', base64: async () => 'UEsDBA==' }));
    await applyClassicUpdate({ files: f, fetchArchive, now: () => NOW, yieldToPage: async () => undefined, runExclusive: (task) => task() }, RECORD, FILE, { s_name: 'Era' }, '/c/Wow.exe', '3.4.3', {
      user: {},
      downloadsContext: d,
      signal: new AbortController().signal,
    });
    expect(f.extractZip).toHaveBeenCalledWith(`/data/temp_silent_classic_11_${NOW}.zip`, '/c/Interface/AddOns');
    expect([...f.written.keys()]).toEqual(['/c/Interface/AddOns/.kestrova-classic/11.json', '/c/Interface/AddOns/Bagger']);
    expect(JSON.parse(f.written.get('/c/Interface/AddOns/.kestrova-classic/11.json')!)).toMatchObject({
      id: 11,
      version: 'Bagger 2.0',
      fileId: 200,
      fileName: 'Bagger-2.0.zip',
      releaseType: 1,
      gameVersions: ['3.4.3'],
      installDate: '2024-01-01T00:00:00.000Z',
      modules: ['Bagger'],
      disableUpdates: false,
    });
    expect(d.completeDownload).toHaveBeenCalledWith(expect.stringMatching(/^silent-classic-11-/), { name: 'Bagger', image: 'public/default-image.jpg', serverName: 'Era', type: 'addon' });
  });

  it('extracts and writes the record only when the extraction chain is free', async () => {
    const f = files();
    const queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
    let release!: () => void;
    const held = queue.runExclusive(() => new Promise<void>((r) => (release = r)));
    const fetchArchive = vi.fn(async () => ({ ok: true, statusText: 'OK', base64: async () => 'UEsDBA==' }));
    const run = applyClassicUpdate(
      { files: f, fetchArchive, now: () => NOW, yieldToPage: async () => undefined, runExclusive: (task) => queue.runExclusive(task) },
      RECORD,
      FILE,
      {},
      '/c/Wow.exe',
      '3.4.3',
      { user: {}, signal: new AbortController().signal },
    );
    await new Promise((r) => setTimeout(r, 0));
    expect(f.writeBase64).toHaveBeenCalled();
    expect(f.extractZip).not.toHaveBeenCalled();
    expect(f.overwriteFile).not.toHaveBeenCalled();
    release();
    await held;
    await run;
    expect(f.extractZip).toHaveBeenCalledOnce();
    expect(f.overwriteFile).toHaveBeenCalledOnce();
  });

  it('leaves the installed addon alone when the download fails, and clears the entry after 3 s', async () => {
    vi.useFakeTimers();
    const f = files();
    const d = downloads();
    const fetchArchive = vi.fn(async () => ({ ok: false, statusText: 'Forbidden', base64: async () => '' }));
    const run = applyClassicUpdate({ files: f, fetchArchive, now: () => NOW, yieldToPage: async () => undefined, runExclusive: (task) => task() }, RECORD, FILE, {}, '/c/Wow.exe', '3.4.3', {
      user: {},
      downloadsContext: d,
      signal: new AbortController().signal,
    });
    await expect(run).rejects.toThrow('Failed to download addon: Forbidden');
    expect(f.extractZip).not.toHaveBeenCalled();
    expect(f.overwriteFile).not.toHaveBeenCalled();
    expect(d.updateDownload).toHaveBeenLastCalledWith(expect.any(String), { status: 'error', step: 'Failed to download addon: Forbidden' });
    await vi.advanceTimersByTimeAsync(3_000);
    expect(d.removeDownload).toHaveBeenCalled();
  });
});

describe('applyClassicUpdate against the classic page', () => {
  let shell: FsShell;
  let queue: AddonInstallQueue;
  let registry: UndoRegistry;
  let toasts: Array<{ text: string; kind?: string; options?: Record<string, unknown> }>;
  const NEW_ARCHIVE = bytesToBase64(archiveOf({ 'Bagger/Bagger.toc': 'v2' }));

  beforeEach(async () => {
    resetNativeBridgeForTests();
    clearSubscribers();
    shell = createFsShell();
    installFakeShell(shell.handlers);
    await initNativeBridge();
    queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
    registry = new UndoRegistry();
    toasts = [];
    shell.write('Bagger/Bagger.toc', 'v1');
    shell.write('.kestrova-classic/11.json', JSON.stringify({ ...RECORD, disableUpdates: false }, null, 2));
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
  });
  afterEach(() => {
    removeFakeShell();
    resetNativeBridgeForTests();
    shell.cleanup();
  });

  const bridgeFiles = (): ClassicFiles => ({
    resolveAddonsFolder: (gamePath) => resolveAddonsFolder(nativeBridge, gamePath),
    pathJoin: (...parts) => nativeBridge.pathJoin(...parts),
    fileExists: (p) => nativeBridge.fileExists(p),
    readFile: (p) => nativeBridge.readFile(p),
    createFolder: (p) => nativeBridge.createFolder(p),
    createHiddenFolder: (p) => nativeBridge.createHiddenFolder(p),
    writeBase64: (p, base64) => commands.fs_write(p, base64, 'base64', true),
    overwriteFile: (p, content) => nativeBridge.overwriteFile(p, content),
    extractZip: (zipPath, destination) => nativeBridge.extractZip(zipPath, destination),
    deleteFile: (p) => nativeBridge.deleteFile(p),
    userDataPath: () => nativeBridge.getUserDataPath(),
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
    const run = applyClassicUpdate({ files: bridgeFiles(), fetchArchive, now: () => NOW, yieldToPage: async () => undefined, runExclusive: (task) => queue.runExclusive(task) }, record!, FILE, { s_name: 'Era' }, shell.gameDir, '3.4.3', {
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
  const recordOnDisk = () => JSON.parse(fs.readFileSync(path.join(shell.addonsDir, '.kestrova-classic', '11.json'), 'utf8'));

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
  afterEach(() => {
    removeFakeShell();
    resetNativeBridgeForTests();
  });

  it('answers the records the classic page lists and removes one whose folders are all gone', async () => {
    resetNativeBridgeForTests();
    clearSubscribers();
    const shell = createFsShell();
    installFakeShell(shell.handlers);
    await initNativeBridge();
    try {
      shell.write('Bagger/Bagger.toc', '');
      shell.write('.kestrova-classic/11.json', JSON.stringify(RECORD));
      shell.write('.kestrova-classic/12.json', JSON.stringify({ id: 12, name: 'Gone', modules: ['Gone'], installDate: '2024-01-01T00:00:00.000Z', fileId: 1 }));
      const records = await readClassicRecords(nativeBridge, shell.gameDir, (task) => task());
      expect(records.map((r) => r.id)).toEqual([11]);
      expect(fs.existsSync(path.join(shell.addonsDir, '.kestrova-classic', '12.json'))).toBe(false);
    } finally {
      shell.cleanup();
    }
  });
});
