import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ServerRecord } from '../store/serverRecord';
import { reportServerRealmlist, type RealmlistFiles } from './serverRealmlist';

// A game folder as a map of file texts and folder listings.
function gameFolder(files: Record<string, string>, dirs: Record<string, string[]> = {}) {
  const fs: RealmlistFiles & { reads: string[] } = {
    reads: [],
    pathJoin: (...parts) => parts.join('/'),
    fileExists: async (p) => p in files,
    readFile: async (p) => {
      fs.reads.push(p);
      if (!(p in files)) throw new Error(`missing ${p}`);
      return files[p]!;
    },
    readDir: async (p) => {
      fs.reads.push(p);
      return dirs[p] ?? [];
    },
  };
  return fs;
}

const record = (version: string, extra: Partial<ServerRecord> = {}): ServerRecord => ({
  s_id: 'server-aaa',
  s_path: '/g/Wow.exe',
  s_dir: '/g',
  s_version: version,
  ...extra,
});

async function reported(fs: RealmlistFiles, server: ServerRecord) {
  const report = vi.fn(async () => null);
  await reportServerRealmlist(fs, report, server);
  return report.mock.calls;
}

afterEach(() => vi.restoreAllMocks());

describe('reportServerRealmlist', () => {
  it('reports a stored realm list at once without reading files', async () => {
    const fs = gameFolder({});
    expect(await reported(fs, record('wotlk', { s_realmlist: 'logon.stored.org' }))).toEqual([['/g/Wow.exe', 'logon.stored.org']]);
    expect(fs.reads).toEqual([]);
  });

  it.each<[string, ServerRecord, Record<string, string>, Record<string, string[]>, string | null]>([
    [
      'first listed locale among the nine, words after set realmlist',
      record('wotlk'),
      { '/g/Data/deDE/realmlist.wtf': '  set realmlist   logon.de.org  3724\nset realmlist other', '/g/Data/enUS/realmlist.wtf': 'set realmlist us' },
      { '/g/Data': ['Interface', 'esMX', 'deDE', 'enUS'] },
      'logon.de.org 3724',
    ],
    ['a locale folder in another case is not found', record('wotlk'), { '/g/Data/EnUs/realmlist.wtf': 'set realmlist x' }, { '/g/Data': ['EnUs'] }, null],
    ['legion reads the portal, in any case of version', record('LEGION'), { '/g/WTF/Config.wtf': 'SET textLocale "enUS"\nset Portal "portal.org"' }, {}, 'portal.org'],
    [
      'mop falls back to the quoted realm list of Config.wtf',
      record('mop'),
      { '/g/Data/enUS/realmlist.wtf': 'set realmlist', '/g/WTF/Config.wtf': 'SET realmlist "mop.org"' },
      { '/g/Data': ['enUS'] },
      'mop.org',
    ],
    ['other versions ignore Config.wtf', record('tbc'), { '/g/WTF/Config.wtf': 'SET realmlist "x.org"' }, { '/g/Data': ['enUS'] }, null],
    ['a record without a folder reads nothing', record('wotlk', { s_dir: '' }), {}, { '/g/Data': ['enUS'] }, null],
  ])('%s', async (_name, server, files, dirs, expected) => {
    const calls = await reported(gameFolder(files, dirs), server);
    expect(calls).toEqual(expected === null ? [] : [['/g/Wow.exe', expected]]);
  });

  it('skips classic clients, even with a stored realm list', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    const fs = gameFolder({});
    expect(await reported(fs, record('wotlk-classic', { s_realmlist: 'x.org' }))).toEqual([]);
    expect(console.log).toHaveBeenCalledWith('Skipping realmlist detection for Classic Client');
  });

  it('logs a failed listing and reports nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const fs = gameFolder({});
    fs.readDir = async () => Promise.reject(new Error('EACCES'));
    expect(await reported(fs, record('wotlk'))).toEqual([]);
    expect(error).toHaveBeenCalledWith('Error detecting realmlist on ServerPage:', expect.any(Error));
  });
});
