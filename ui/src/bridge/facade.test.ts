import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { facadeMemberNames, initNativeBridge, nativeBridge, resetNativeBridgeForTests } from './facade';
import { clearSubscribers } from './relay';

const refuse = (value: unknown) => () => {
  throw value;
};

let shell: FakeShell;

async function startWith(handlers: Parameters<typeof installFakeShell>[0] = {}) {
  shell = installFakeShell({
    get_user_data_path: () => '/home/u/.local/share/com.kestrova.app',
    get_app_info: () => ({ version: '2.0.7', platform: 'linux', name: 'Kestrova' }),
    write_dev_log: () => null,
    ...handlers,
  });
  await initNativeBridge();
}

beforeEach(() => {
  resetNativeBridgeForTests();
  clearSubscribers();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
});

describe('initNativeBridge', () => {
  it('fills the façade with its hundred and one members and start facts', async () => {
    await startWith();
    expect(facadeMemberNames()).toHaveLength(101);
    expect(nativeBridge.__ready).toBe(true);
    expect(nativeBridge.platform).toBe('linux');
    expect(nativeBridge.pathSep).toBe('/');
    expect(nativeBridge.getUserDataPath()).toBe('/home/u/.local/share/com.kestrova.app');
  });

  it('keeps defaults when start calls fail and still fills the façade', async () => {
    await startWith({ get_user_data_path: refuse('no'), get_app_info: refuse({ code: 'IO_ERROR', message: 'x' }) });
    expect(nativeBridge.__ready).toBe(true);
    expect(nativeBridge.platform).toBe('');
    expect(nativeBridge.getUserDataPath()).toBe('');
    expect(console.warn).toHaveBeenCalledWith('[Kestrova] Could not resolve user data path:', 'no');
  });

  it('binds the ten relayed events in order and stops at the first failed binding', async () => {
    let bound = 0;
    await startWith({
      'plugin:event|listen': () => {
        if (++bound === 3) throw 'event.listen not allowed';
      },
    });
    expect(shell.callsOf('plugin:event|listen').map((a) => a?.event)).toEqual([
      'process-status-update',
      'session-ended',
      'setup-manager-export-progress',
    ]);
    expect(console.warn).toHaveBeenCalledWith('[Kestrova] Could not bind native events:', 'event.listen not allowed');
    expect(nativeBridge.__ready).toBe(true);
  });

  it('does nothing the second time', async () => {
    await startWith();
    const count = shell.calls.length;
    await initNativeBridge();
    expect(shell.calls.length).toBe(count);
  });
});

describe('façade members', () => {
  const notFound = { code: 'NOT_FOUND', message: 'Directory not found' };
  const invalid = { code: 'INVALID_PATH', message: 'Path is outside the permitted places', path: '/etc' };

  it.each<[string, Record<string, () => unknown>, () => Promise<unknown>, unknown]>([
    ['readDir on a missing folder is empty', { fs_read_dir: refuse(notFound) }, () => nativeBridge.readDir('/g/x'), []],
    ['readDirAndFiles on a missing folder is empty', { fs_read_dir_and_files: refuse(notFound) },
      () => nativeBridge.readDirAndFiles('/g/x'), { files: [], directories: [] }],
    ['fileExists is false for a refused path', { fs_exists: refuse(invalid) }, () => nativeBridge.fileExists('/etc/x'), false],
    ['checkWowVersion failure is null', { check_wow_version: refuse(invalid) }, () => nativeBridge.checkWowVersion('/x'), null],
    ['checkAddonsFolder failure is false', { check_addons_folder: refuse(invalid) }, () => nativeBridge.checkAddonsFolder('/x'), false],
    ['retrieveUuid success', { get_or_create_uuid: () => ({ uuid: 'u-1' }) }, () => nativeBridge.retrieveUuid(), { success: true, uuid: 'u-1' }],
    ['retrieveUuid failure message', { get_or_create_uuid: refuse({ code: 'IO_ERROR', message: 'disk' }) },
      () => nativeBridge.retrieveUuid(), { success: false, error: 'disk' }],
    ['retrieveUuid failure without message', { get_or_create_uuid: refuse({ code: 'IO_ERROR' }) },
      () => nativeBridge.retrieveUuid(), { success: false, error: 'No UUID' }],
    ['openExternalUrl failure', { open_external_url: refuse({ code: 'INVALID_URL', message: 'bad' }) },
      () => nativeBridge.openExternalUrl('x'), { success: false, error: 'bad' }],
    ['showItemInFolder failure default text', { show_item_in_folder: refuse({}) },
      () => nativeBridge.showItemInFolder('/x'), { success: false, error: 'Failed to reveal item' }],
    ['getConfig reshapes the answer', { get_public_config: () => ({ backendUrl: 'https://k.app/' }) },
      () => nativeBridge.getConfig(), { success: true, BACKEND_URL: 'https://k.app/' }],
    ['getAppVersion keeps version and platform', {}, () => nativeBridge.getAppVersion(), { version: '2.0.7', platform: 'linux' }],
    ['checkAddonsFolderWritable makes an error object', { check_addons_folder_writable: () => ({ writable: false, error: 'EACCES' }) },
      () => nativeBridge.checkAddonsFolderWritable('/g').then((r) => ({ ...r, error: r.error?.message })),
      { writable: false, error: 'EACCES' }],
  ])('%s', async (_name, handlers, run, expected) => {
    await startWith(handlers);
    await expect(run()).resolves.toEqual(expected);
  });

  it.each<[string, Record<string, () => unknown>, () => Promise<unknown>, { message: string; code?: string; path?: string }]>([
    ['readDir outside the permitted places', { fs_read_dir: refuse({ code: 'INVALID_PATH', message: 'outside', path: '/etc' }) },
      () => nativeBridge.readDir('/etc'), { message: 'outside', code: 'INVALID_PATH', path: '/etc' }],
    ['channel refusal keeps its text and has no code', { fs_read_text: refuse('invalid args `filePath` for command `fs_read_text`: expected string') },
      () => nativeBridge.readFile('/x'), { message: 'invalid args `filePath` for command `fs_read_text`: expected string' }],
    ['not implemented yet', {}, () => nativeBridge.resolveAddonsDir('/g'),
      { message: 'Command resolve_addons_dir is not implemented yet', code: 'NOT_IMPLEMENTED' }],
  ])('%s throws a native error', async (_name, handlers, run, expected) => {
    await startWith(handlers);
    const error = await run().then(
      () => undefined,
      (e: unknown) => e as Error & { code?: string; path?: string },
    );
    expect(error).toBeInstanceOf(Error);
    expect({ message: error!.message, code: error!.code, path: error!.path }).toEqual({ code: undefined, path: undefined, ...expected });
  });

  it('passes a plain member failure through unchanged', async () => {
    const record = { code: 'IO_ERROR', message: 'x' };
    await startWith({ clear_cache: refuse(record) });
    await expect(nativeBridge.clearCache()).rejects.toBe(record);
  });

  it('converts argument values the members promise to convert', async () => {
    await startWith({ set_guest_mode: () => null, set_app_language: () => null, start_process_monitoring: () => null, launch_exe: () => null });
    await nativeBridge.setGuestMode('yes');
    await nativeBridge.setAppLanguage(undefined);
    await nativeBridge.startProcessMonitoring('/w.exe', 's1');
    await nativeBridge.launchExe('/w.exe');
    expect(shell.callsOf('set_guest_mode')).toEqual([{ isGuest: true }]);
    expect(shell.callsOf('set_app_language')).toEqual([{ language: '' }]);
    expect(shell.callsOf('start_process_monitoring')).toEqual([{ exePath: '/w.exe', serverId: 's1', intervalMs: 5000 }]);
    expect(shell.callsOf('launch_exe')).toEqual([{ exePath: '/w.exe', serverData: null }]);
  });

  it('writes text as utf8 and bytes as base64, and refuses other payloads', async () => {
    await startWith({ fs_write: () => null, save_zip_file: () => '/tmp/a.zip' });
    await nativeBridge.writeFile('/a.txt', 'héllo');
    await nativeBridge.overwriteFile('/b.bin', new Uint8Array([0, 255, 1]));
    await nativeBridge.saveZipFile(new Uint8Array([80, 75]).buffer, 'a.zip');
    await nativeBridge.overwriteFile('/d/t.kestrova', 'ID: 1', { createParents: false });
    await nativeBridge.writeFile('/d/u.kestrova', 'ID: 2', { createParents: false });
    await expect(nativeBridge.writeFile('/c', 12 as unknown as string)).rejects.toThrow('Unsupported binary payload.');
    expect(shell.callsOf('fs_write')).toEqual([
      { filePath: '/a.txt', contents: 'héllo', encoding: 'utf8', overwrite: false },
      { filePath: '/b.bin', contents: 'AP8B', encoding: 'base64', overwrite: true },
      { filePath: '/d/t.kestrova', contents: 'ID: 1', encoding: 'utf8', overwrite: true, createParents: false },
      { filePath: '/d/u.kestrova', contents: 'ID: 2', encoding: 'utf8', overwrite: false, createParents: false },
    ]);
    expect(shell.callsOf('save_zip_file')).toEqual([{ fileName: 'a.zip', contents: 'UEs=' }]);
  });

  it('reads binary files as bytes', async () => {
    await startWith({ fs_read_base64: () => 'AP8B' });
    expect([...(await nativeBridge.readBinaryFile('/b'))]).toEqual([0, 255, 1]);
  });
});

describe('event relay', () => {
  it('delivers payloads to every subscriber even when one throws', async () => {
    await startWith();
    const seen: unknown[] = [];
    nativeBridge.on('process-status-update', () => {
      throw new Error('boom');
    });
    nativeBridge.on('process-status-update', (p: unknown) => seen.push(p));
    const off = nativeBridge.onUpdateProgress((p) => seen.push(['progress', p]));
    shell.emit('process-status-update', { running: true });
    shell.emit('update-progress', 50);
    off();
    shell.emit('update-progress', 60);
    expect(seen).toEqual([{ running: true }, ['progress', 50]]);
    expect(console.error).toHaveBeenCalledWith('[Kestrova] Listener for process-status-update failed:', expect.any(Error));
  });

  it('ignores non-function handlers and adds a handler once per name', async () => {
    await startWith();
    const handler = vi.fn();
    nativeBridge.on('session-ended', 'not a function');
    nativeBridge.on('session-ended', handler);
    nativeBridge.on('session-ended', handler);
    shell.emit('session-ended', 1);
    nativeBridge.off('session-ended', handler);
    shell.emit('session-ended', 2);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('does not relay addon download progress', async () => {
    await startWith();
    expect(shell.listeners('addon-download-progress')).toBe(0);
  });
});
