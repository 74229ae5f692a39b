import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, removeFakeShell } from '../test/fakeShell';
import { commands } from './commands';

// The page never calls these four; every other native command has a wrapper.
const NOT_WRAPPED = ['read_wow_dir', 'read_wow_text_file', 'wow_file_exists', 'write_wow_text_file'];

const commandTableSource = () => readFileSync(join(__dirname, '../../../src/app/command_table.cpp'), 'utf8');

function nativeCommandNames(): string[] {
  return [...commandTableSource().matchAll(/^\s*\{"([a-z0-9_]+)",\s*(?:Sync|Async)\b/gm)].map((m) => m[1]!);
}

// Argument keys of each native command, and which of them the command requires.
function nativeArguments(): Map<string, { keys: string[]; required: string[] }> {
  const table = new Map<string, { keys: string[]; required: string[] }>();
  for (const entry of commandTableSource().matchAll(/\{"([a-z0-9_]+)",\s*(?:Sync|Async),\s*\{([^{}]*)\}/g)) {
    const argumentCalls = [...entry[2]!.matchAll(/\w+\("([A-Za-z0-9_]+)"([^)]*)\)/g)];
    table.set(entry[1]!, {
      keys: argumentCalls.map((m) => m[1]!),
      required: argumentCalls.filter((m) => !/\bOpt(ional)?\b/.test(m[2]!)).map((m) => m[1]!),
    });
  }
  return table;
}

// These take the caller's argument object as it is.
const PASS_THROUGH = ['curseforge_search', 'setup_manager_export', 'setup_manager_import'];

afterEach(removeFakeShell);

describe('command wrappers', () => {
  it('cover exactly the native table minus the commands the page never calls', () => {
    const native = nativeCommandNames();
    expect(native).toHaveLength(91);
    const expected = native.filter((n) => !NOT_WRAPPED.includes(n)).sort();
    expect(Object.keys(commands).sort()).toEqual(expected);
  });

  it('send only argument keys the native table knows, and every key it requires', async () => {
    const native = nativeArguments();
    expect(native.size).toBe(91);
    const shell = installFakeShell(Object.fromEntries(Object.keys(commands).map((name) => [name, () => null])));
    const request = { url: 'u', method: 'GET', headers: {}, body: '', bodyEncoding: 'utf8', timeoutMs: 1 };
    for (const [name, wrapper] of Object.entries(commands)) {
      if (PASS_THROUGH.includes(name)) continue;
      const args = name === 'http_request' ? [request] : ['x', 'y', 'z', 'w'];
      await (wrapper as (...a: unknown[]) => Promise<unknown>)(...args);
      const sent = shell.calls.at(-1)?.args ?? {};
      const definition = native.get(name)!;
      expect(Object.keys(sent).filter((key) => !definition.keys.includes(key)), name).toEqual([]);
      expect(definition.required.filter((key) => sent[key] === undefined || sent[key] === null), name).toEqual([]);
    }
  });

  it('each call its own command', async () => {
    const shell = installFakeShell();
    for (const [name, wrapper] of Object.entries(commands)) {
      await (wrapper as (...a: unknown[]) => Promise<unknown>)({}).catch(() => undefined);
      expect(shell.calls.at(-1)?.cmd).toBe(name);
    }
  });

  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ['fs_write defaults', () => commands.fs_write('/a', 'x'), 'fs_write',
      { filePath: '/a', contents: 'x', encoding: 'utf8', overwrite: true }],
    ['fs_create_dir defaults', () => commands.fs_create_dir('/d'), 'fs_create_dir', { directoryPath: '/d', hidden: false }],
    ['progressId becomes text', () => commands.download_zip_from_url('u', 'f.zip', 7), 'download_zip_from_url',
      { url: 'u', fileName: 'f.zip', progressId: '7' }],
    ['progressId absent is null', () => commands.download_zip_from_url('u', 'f.zip'), 'download_zip_from_url',
      { url: 'u', fileName: 'f.zip', progressId: null }],
    ['keepIds defaults to empty', () => commands.purge_stale_addon_undo('/a'), 'purge_stale_addon_undo',
      { addonsDir: '/a', keepIds: [] }],
    ['empty serverData is null', () => commands.launch_exe('/w.exe', ''), 'launch_exe', { exePath: '/w.exe', serverData: null }],
    ['false serverData is null', () => commands.launch_exe('/w.exe', false), 'launch_exe', { exePath: '/w.exe', serverData: null }],
    ['serverData kept', () => commands.launch_exe('/w.exe', { id: 1 }), 'launch_exe', { exePath: '/w.exe', serverData: { id: 1 } }],
    ['empty gitRef is null', () => commands.github_fingerprint('o', 'r', ''), 'github_fingerprint', { owner: 'o', repo: 'r', gitRef: null }],
    ['gitRef kept', () => commands.github_download_zipball('o', 'r', 'main'), 'github_download_zipball',
      { owner: 'o', repo: 'r', gitRef: 'main' }],
    ['search passes its object on', () => commands.curseforge_search({ gameVersion: '1.12', index: 2 }), 'curseforge_search',
      { gameVersion: '1.12', index: 2 }],
  ])('%s', async (_name, run, cmd, args) => {
    const shell = installFakeShell({ [cmd]: () => null });
    await run();
    expect(shell.callsOf(cmd)).toEqual([args]);
  });

  it('http_request sends exactly the request members', async () => {
    const shell = installFakeShell({ http_request: () => ({}) });
    const request = { url: 'https://x', method: 'POST', headers: {}, body: 'b', bodyEncoding: 'utf8', timeoutMs: 5, extra: 1 };
    await commands.http_request(request);
    expect(Object.keys(shell.callsOf('http_request')[0]!).sort()).toEqual(
      ['body', 'bodyEncoding', 'headers', 'method', 'timeoutMs', 'url'].sort(),
    );
  });

  it('show_item_in_folder and write_dev_log reshape the answer', async () => {
    installFakeShell({ show_item_in_folder: () => 'ignored', write_dev_log: () => 'ignored' });
    await expect(commands.show_item_in_folder('/f')).resolves.toEqual({ success: true });
    await expect(commands.write_dev_log('log', 'x')).resolves.toBeUndefined();
  });

  it('reject with the rejection value unchanged', async () => {
    const record = { code: 'INVALID_PATH', message: 'nope' };
    installFakeShell({
      fs_read_text: () => {
        throw record;
      },
      fs_exists: () => {
        throw 'Command fs_exists not found';
      },
    });
    await expect(commands.fs_read_text('/x')).rejects.toBe(record);
    await expect(commands.fs_exists('/x')).rejects.toBe('Command fs_exists not found');
  });
});
