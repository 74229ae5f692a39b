import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initNativeBridge, nativeBridge, resetNativeBridgeForTests } from '../../bridge/facade';
import { clearSubscribers } from '../../bridge/relay';
import { archiveOf, createFsShell, type FsShell } from '../../test/fsBackedShell';
import { installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';
import { DownloadsStore } from '../downloads/DownloadsStore';
import { DownloadProgressHub } from '../downloads/progressEvents';
import { ClientModInstaller, type ClientMod, type ModInstallOptions } from './ClientModInstaller';
import { checkInstalledMods } from './modTracking';
import { LETTERS, freeMpqLetters } from './mpqLetters';

let shell: FsShell;
let fake: FakeShell;
let data: string;
let hosted: Map<string, Uint8Array>;
let toasts: Array<{ text: string; kind?: string }>;

const URL_ = 'https://cdn.test/mods/hd-patch.zip';
const mod = (letter: unknown, id: number | string = 12): ClientMod => ({ id, title: { rendered: 'HD Patch' }, download_url: URL_, mpq_letter: letter as string });
const inData = () => snapshotData();
function snapshotData(): Record<string, string> {
  const out: Record<string, string> = {};
  for (const name of fs.readdirSync(data).sort()) {
    const full = path.join(data, name);
    out[name] = fs.statSync(full).isDirectory() ? `<dir:${fs.readdirSync(full).join(',')}>` : fs.readFileSync(full, 'utf8');
  }
  return out;
}
const record = (id: number | string) => JSON.parse(fs.readFileSync(path.join(data, '.kestrova-mods', `mod-${id}.json`), 'utf8'));
const leftovers = () => fs.readdirSync(shell.dataDir);

function installer(progress = new DownloadProgressHub(async () => undefined)) {
  return new ClientModInstaller({ files: nativeBridge, progress, now: () => 1_700_000_000_000 });
}

async function install(m: ClientMod, extra: Partial<ModInstallOptions> = {}, reinstall = false) {
  const inst = installer();
  const installedMods = extra.installedMods ?? (await inst.checkInstalledMods(shell.gameDir));
  await inst.installClientMod(m, null, reinstall, {
    gameDir: path.join(shell.gameDir, 'Wow.exe'),
    showToastMessage: (text, kind) => {
      toasts.push({ text, kind: kind as string });
    },
    installedMods,
    ...extra,
  });
}

beforeEach(async () => {
  resetNativeBridgeForTests();
  clearSubscribers();
  shell = createFsShell();
  data = path.join(shell.gameDir, 'Data');
  fs.mkdirSync(data, { recursive: true });
  hosted = new Map([[URL_, archiveOf({ 'patch-Z.MPQ': 'patch v1' })]]);
  toasts = [];
  shell.handlers.download_zip_from_url = ({ url, fileName }) => {
    const bytes = hosted.get(String(url));
    if (!bytes) throw { code: 'IO_ERROR', message: 'Download failed: 404 Not Found' };
    if (!/^[A-Za-z0-9._-]+$/.test(String(fileName))) throw { code: 'INVALID_PATH', message: 'bad name' };
    const target = path.join(shell.dataDir, String(fileName));
    fs.writeFileSync(target, bytes);
    return target;
  };
  fake = installFakeShell(shell.handlers);
  await initNativeBridge();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
  shell.cleanup();
});

describe('client mod install', () => {
  it('moves the patch into Data under its letter natively, writes the record and leaves nothing behind', async () => {
    const downloads = new DownloadsStore(null);
    await install(mod('l'), { downloadsContext: downloads });
    expect(inData()).toEqual({ '.kestrova-mods': '<dir:mod-12.json>', 'patch-L.MPQ': 'patch v1' });
    expect(record(12)).toEqual({ id: 12, title: 'HD Patch', mpq_letter: 'L', mpq_file: 'patch-L.MPQ', installed_date: '2023-11-14T22:13:20.000Z' });
    expect(toasts.at(-1)).toEqual({ text: '"HD Patch" installed.', kind: 'success' });
    expect(leftovers()).toEqual([]);
    expect(fake.callsOf('fs_read_base64')).toEqual([]);
    expect(fake.callsOf('download_zip_from_url')[0]).toMatchObject({ url: URL_, progressId: 'mod-12-1700000000000' });
    expect(Object.keys(await checkInstalledMods(nativeBridge, shell.gameDir))).toEqual(['12']);
  });

  it.each([
    ['two letters', mod('AB'), 'The patch letter of this mod is not valid.'],
    ['a digit', mod('1'), 'The patch letter of this mod is not valid.'],
    ['an id that is not digits', mod('L', '12/../x'), 'The patch letter of this mod is not valid.'],
    ['no download address', { ...mod('L'), download_url: '' }, 'No download address was found for this mod.'],
  ])('refuses %s before anything is downloaded', async (_n, m, text) => {
    await install(m);
    expect(toasts).toEqual([{ text, kind: 'danger' }]);
    expect(fake.callsOf('download_zip_from_url')).toEqual([]);
  });

  it('asks for another letter when an unclaimed patch holds the letter, and installs under the chosen one', async () => {
    fs.writeFileSync(path.join(data, 'patch-L.MPQ'), 'someone else');
    const onMPQConflict = vi.fn(async () => 'm');
    await install(mod('L'), { onMPQConflict });
    const [, conflicting, free] = onMPQConflict.mock.calls[0] as unknown as [unknown, unknown, string[]];
    expect(conflicting).toEqual({ title: 'Unknown Mod', mpq_letter: 'L' });
    expect(free).toEqual(LETTERS.filter((l) => l !== 'L'));
    expect(inData()).toMatchObject({ 'patch-L.MPQ': 'someone else', 'patch-M.MPQ': 'patch v1' });
    expect(record(12).mpq_letter).toBe('M');
  });

  it('stops without a change when the dialog is cancelled, when no letter is free, or without a dialog', async () => {
    for (const l of LETTERS) fs.writeFileSync(path.join(data, `patch-${l.toLowerCase()}.mpq`), 'x');
    const onMPQConflict = vi.fn(async () => 'M');
    await install(mod('L'), { onMPQConflict });
    const before = inData();
    expect(onMPQConflict).not.toHaveBeenCalled();
    expect(toasts.at(-1)).toEqual({ text: 'No patch letters are left.', kind: 'danger' });
    fs.rmSync(path.join(data, 'patch-m.mpq'));
    await install(mod('L'), { onMPQConflict: async () => null });
    await install(mod('L'));
    expect(toasts.at(-1)).toEqual({ text: 'The patch letter L is already in use.', kind: 'danger' });
    delete before['patch-m.mpq'];
    expect(inData()).toEqual(before);
    expect(fake.callsOf('download_zip_from_url')).toEqual([]);
  });

  it('reinstalls over its own patch under its letter without asking', async () => {
    await install(mod('L'), { onMPQConflict: async () => 'M' });
    hosted.set(URL_, archiveOf({ 'patch-Q.MPQ': 'patch v2' }));
    const onMPQConflict = vi.fn(async () => 'N');
    await install(mod('L'), { onMPQConflict }, true);
    expect(onMPQConflict).not.toHaveBeenCalled();
    expect(inData()).toEqual({ '.kestrova-mods': '<dir:mod-12.json>', 'patch-L.MPQ': 'patch v2' });
    expect(toasts.at(-1)).toEqual({ text: '"HD Patch" reinstalled.', kind: 'success' });
    await install(mod('L'));
    expect(toasts.at(-1)).toEqual({ text: '"HD Patch" is already installed.', kind: 'info' });
  });

  it('installs a patch folder as a folder', async () => {
    hosted.set(URL_, archiveOf({ 'patch-X.MPQ/': '', 'patch-X.MPQ/a.txt': 'A', 'readme.txt': 'r' }));
    await install(mod('K'));
    expect(inData()['patch-K.MPQ']).toBe('<dir:a.txt>');
  });

  it('fails with the literal reason when the MPQ sits in a sub-folder, cleaning up its temporary files', async () => {
    hosted.set(URL_, archiveOf({ 'inner/patch-Z.MPQ': 'deep' }));
    const downloads = new DownloadsStore(null);
    await install(mod('L'), { downloadsContext: downloads });
    expect(toasts.at(-1)).toEqual({ text: 'Mod installation failed: No MPQ file found in the mod archive', kind: 'danger' });
    expect(inData()).toEqual({ '.kestrova-mods': '<dir:>' });
    expect(leftovers()).toEqual([]);
    downloads.flush();
    expect(Object.values(downloads.downloads)[0]).toMatchObject({ status: 'error', step: 'Error: No MPQ file found in the mod archive' });
  });

  it.each([
    { name: 'with a length', total: 3_000_000, shown: [33, 67] },
    { name: 'without a length', total: 0, shown: [22, 35] },
  ])('shows the bytes of the download as they arrive, $name', async ({ total, shown }) => {
    const hub = new DownloadProgressHub(async () => undefined);
    const download = shell.handlers.download_zip_from_url!;
    shell.handlers.download_zip_from_url = (args) => {
      for (const loaded of [1_000_000, 2_000_000]) hub.dispatch({ id: args.progressId, loaded, total });
      return download(args);
    };
    fake = installFakeShell(shell.handlers);
    const downloads = new DownloadsStore(null);
    const seen: number[] = [];
    await installer(hub).installClientMod(mod('L'), null, false, {
      gameDir: path.join(shell.gameDir, 'Wow.exe'),
      installedMods: {},
      downloadsContext: downloads,
      setProgress: (p) => seen.push(p),
    });
    expect(seen.slice(0, 2)).toEqual(shown);
    expect(record(12).mpq_letter).toBe('L');
  });

  it.each([
    { name: 'placing the patch, with the permission dialog', command: 'fs_copy', handler: true, conflict: false, toast: undefined },
    { name: 'unpacking, with the permission dialog', command: 'extract_zip', handler: true, conflict: false, toast: undefined },
    { name: 'placing the patch under another letter', command: 'fs_copy', handler: false, conflict: true, toast: 'Failed to rename the patch file for letter M.' },
  ])('ends the download entry as failed when $name fails', async ({ command, handler, conflict, toast }) => {
    const failure = { code: 'EPERM', message: 'Permission denied (os error 13)' };
    shell.handlers[command] = () => {
      throw failure;
    };
    fake = installFakeShell(shell.handlers);
    if (conflict) fs.writeFileSync(path.join(data, 'patch-L.MPQ'), 'someone else');
    const downloads = new DownloadsStore(null);
    const onPermissionError = vi.fn();
    await install(mod('L'), { downloadsContext: downloads, ...(handler ? { onPermissionError } : {}), ...(conflict ? { onMPQConflict: async () => 'M' } : {}) });
    downloads.flush();
    expect(Object.values(downloads.downloads)).toMatchObject([{ status: 'error', step: 'Error: Permission denied (os error 13)' }]);
    expect(downloads.activeDownloads).toEqual([]);
    expect(onPermissionError).toHaveBeenCalledTimes(handler ? 1 : 0);
    expect(toasts.at(-1)?.text).toBe(toast);
    expect(leftovers()).toEqual([]);
  });

  it('refuses an address that is not HTTPS', async () => {
    hosted.set('http://cdn.test/p.zip', archiveOf({ 'p.MPQ': 'x' }));
    await install({ ...mod('L'), download_url: 'http://cdn.test/p.zip' });
    expect(toasts.at(-1)).toEqual({ text: 'Mod installation failed: Download URL must be HTTPS.', kind: 'danger' });
    expect(fake.callsOf('download_zip_from_url')).toEqual([]);
  });
});

describe('installed mods and letters', () => {
  it('ignores a record whose patch was deleted by hand, and keeps the record', async () => {
    fs.mkdirSync(path.join(data, '.kestrova-mods'));
    fs.writeFileSync(path.join(data, '.kestrova-mods', 'mod-12.json'), JSON.stringify({ id: 12, mpq_letter: 'L' }));
    fs.writeFileSync(path.join(data, '.kestrova-mods', 'mod-13.json'), JSON.stringify({ id: 13, mpqLetter: 'q', installedDate: 'd' }));
    fs.writeFileSync(path.join(data, '.kestrova-mods', 'notes.json'), JSON.stringify({ id: 14, mpq_letter: 'R' }));
    fs.writeFileSync(path.join(data, 'patch-q.mpq'), 'q');
    fs.writeFileSync(path.join(data, 'patch-R.MPQ'), 'r');
    const map = await checkInstalledMods(nativeBridge, shell.gameDir);
    expect(map).toEqual({ '13': { id: '13', mpq_letter: 'q', mpq_file: 'patch-q.mpq', installed_date: 'd', title: undefined, installed_via_kestrova: true } });
    expect(fs.existsSync(path.join(data, '.kestrova-mods', 'mod-12.json'))).toBe(true);
  });

  it('counts files and folders of any case as used letters', async () => {
    fs.writeFileSync(path.join(data, 'patch-a.mpq'), '');
    fs.mkdirSync(path.join(data, 'PATCH-B.MPQ'));
    fs.writeFileSync(path.join(data, 'patch-CC.MPQ'), '');
    fs.writeFileSync(path.join(data, 'patch-D.MPQ.bak'), '');
    expect((await freeMpqLetters(nativeBridge, data)).slice(0, 3)).toEqual(['C', 'D', 'E']);
  });

  it('deletes the patch and the record of an installed mod', async () => {
    await install(mod('L'));
    const map = await checkInstalledMods(nativeBridge, shell.gameDir);
    expect(await installer().deleteClientMod(shell.gameDir, mod('L'), map['12'])).toBe('deleted');
    expect(inData()).toEqual({ '.kestrova-mods': '<dir:>' });
  });

  it('keeps the record of a patch that cannot be removed, and says it failed', async () => {
    await install(mod('L'));
    const map = await checkInstalledMods(nativeBridge, shell.gameDir);
    fake.handlers.set('fs_delete', () => {
      throw { code: 'ELOCKED', message: 'The file is in use' };
    });
    expect(await installer().deleteClientMod(shell.gameDir, mod('L'), map['12'])).toBe('failed');
    expect(record(12)).toMatchObject({ mpq_letter: 'L' });
    expect(inData()['patch-L.MPQ']).toBe('patch v1');
  });
});
