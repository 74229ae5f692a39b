import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initNativeBridge, nativeBridge, resetNativeBridgeForTests } from '../../bridge/facade';
import { listen } from '../../bridge/channel';
import { clearSubscribers } from '../../bridge/relay';
import { DOWNLOAD_PROGRESS_EVENT, DownloadProgressHub } from '../downloads/progressEvents';
import type { DownloadEntry, DownloadsController } from '../downloads/DownloadsStore';
import { AddonInstallQueue } from '../install-queue/AddonInstallQueue';
import type { CatalogAddon } from '../catalog/types';
import { archiveOf, createFsShell, type FsShell } from '../../test/fsBackedShell';
import { installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';
import { AddonInstallEngine } from './AddonInstallEngine';
import { UndoRegistry } from './undoRegistry';

// The native download streams the archive in pieces; each piece sends the progress event the
// native side sends, with the announced length or 0 when the server sent none.
const PIECES = [40_000, 80_000, 120_000];

let shell: FsShell;
let fake: FakeShell;
let announceLength: boolean;

const foo: CatalogAddon = {
  id: 7,
  title: 'Foo',
  type: 'wotlk-addons',
  custom_fields: { version: '1.5', file: 'https://cdn.test/files/Foo.zip', folder_list: [['Foo', '1']] },
};

function recordingDownloads(): DownloadsController & { patches: Array<Partial<DownloadEntry>> } {
  const patches: Array<Partial<DownloadEntry>> = [];
  return {
    patches,
    addDownload: (_id, data) => void patches.push(data),
    updateDownload: (_id, patch) => void patches.push(patch),
    removeDownload: () => undefined,
    completeDownload: () => undefined,
    downloads: {},
    activeDownloads: [],
  };
}

beforeEach(async () => {
  resetNativeBridgeForTests();
  clearSubscribers();
  shell = createFsShell();
  shell.downloads.set(String(foo.custom_fields!.file), archiveOf({ 'Foo/Foo.toc': '## Version: 1.5' }));
  const download = shell.handlers.download_zip_from_url!;
  shell.handlers.download_zip_from_url = (args) => {
    const total = PIECES[PIECES.length - 1]!;
    for (const loaded of PIECES) {
      fake.emit(DOWNLOAD_PROGRESS_EVENT, { id: args.progressId, loaded, total: announceLength ? total : 0, percent: 0 });
    }
    return download(args);
  };
  fake = installFakeShell(shell.handlers);
  await initNativeBridge();
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeShell();
  shell.cleanup();
});

function makeEngine() {
  const queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
  return new AddonInstallEngine({
    files: nativeBridge,
    http: { get: async () => ({ data: null }), post: async () => ({ data: 1 }) },
    getBackendUrl: () => 'https://backend.test',
    downloadZipball: async () => '',
    resolveRepoTarget: async () => ({ owner: '', repo: '', gitRef: '', defaultBranch: '', branches: [] }),
    runExclusive: (task) => queue.runExclusive(task),
    installSlotCount: () => 1,
    undo: new UndoRegistry(),
    progress: new DownloadProgressHub(listen),
    sleep: async () => undefined,
  });
}

describe('byte progress of a catalogue download', () => {
  it.each([
    { name: 'with an announced length', length: true, percents: [33, 67, 100], totals: [120_000, 120_000, 120_000] },
    { name: 'without a length', length: false, percents: [1, 2, 3], totals: [0, 0, 0] },
  ])('reports rising bytes from the first piece, $name', async ({ length, percents, totals }) => {
    announceLength = length;
    const downloads = recordingDownloads();
    const shown: number[] = [];
    const done = await makeEngine().installAddon(foo, null, false, true, {
      gameDir: shell.gameDir,
      currentExpansion: 'wotlk',
      downloadsContext: downloads,
      setProgress: (p) => shown.push(p),
    });
    expect(done).toBe(true);

    // Once the body has ended its size is known, announced or not: the bar ends full.
    const final = { progress: 100, downloadedBytes: 120_000, totalBytes: 120_000 };
    const pieces = PIECES.map((loaded, i) => ({ progress: percents[i], downloadedBytes: loaded, totalBytes: totals[i] }));
    const expected = length ? pieces : [...pieces, final];
    expect(downloads.patches.filter((p) => p.downloadedBytes !== undefined && p.downloadedBytes > 0)).toEqual(expected);
    expect(shown.slice(0, expected.length)).toEqual(expected.map((p) => p.progress));
    // The finished entry keeps 100 %: nothing sets it back afterwards.
    const last = downloads.patches.at(-1);
    expect(last).toMatchObject({ status: 'completed', progress: 100 });
    expect(shell.tree()['Foo/Foo.toc']).toBe('## Version: 1.5');
  });

  it('streams the archive natively under its stored name and leaves no copy behind', async () => {
    announceLength = true;
    await makeEngine().installAddon(foo, null, false, true, { gameDir: shell.gameDir, currentExpansion: 'wotlk' });
    const [call] = fake.callsOf('download_zip_from_url');
    expect(call).toMatchObject({ url: 'https://cdn.test/files/Foo.zip', fileName: expect.stringMatching(/^addon-7-\d+-Foo\.zip(\.zip)?$/) });
    expect(fake.callsOf('save_zip_file')).toEqual([]);
    expect(fake.callsOf('http_request')).toEqual([]);
  });
});
