import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { initNativeBridge, nativeBridge, resetNativeBridgeForTests } from '../../bridge/facade';
import { clearSubscribers } from '../../bridge/relay';
import { createFsShell } from '../../test/fsBackedShell';
import { installFakeShell, removeFakeShell } from '../../test/fakeShell';
import type { DownloadsController } from '../downloads/DownloadsStore';
import { AddonInstallQueue } from '../install-queue/AddonInstallQueue';
import { applyClassicUpdate, readClassicRecords, type ClassicFiles } from './classicUpdate';
import type { ClassicRecord, CurseForgeFile } from './classicUpdateCheck';

function files() {
  const written = new Map<string, string>();
  const f = {
    written,
    resolveAddonsFolder: vi.fn(async () => '/c/Interface/AddOns'),
    pathJoin: (...p: string[]) => p.join('/'),
    fileExists: vi.fn(async (p: string) => written.has(p)),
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
    expect([...f.written.keys()]).toEqual(['/c/Interface/AddOns/.kestrova-classic/11.json']);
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
