import { describe, expect, it, vi } from 'vitest';
import { detectRealmlistForAdd, detectRealmlistForEdit, writeRealmlistToGame, type GameFiles } from './realmlistFiles';
import { cleanRealmlist, isSafeRealmlist } from './realmlistText';

function gameFs(initial: Record<string, string>, dirs: Record<string, string[]> = {}) {
  const files = new Map(Object.entries(initial));
  const fs: GameFiles & { files: Map<string, string> } = {
    files,
    pathJoin: (...p) => p.join('/'),
    fileExists: async (p) => files.has(p),
    readFile: async (p) => files.get(p)!,
    readDir: async (p) => dirs[p] ?? [],
    overwriteFile: vi.fn(async (p: string, c: string) => void files.set(p, c)),
  };
  return fs;
}

describe('realm list text', () => {
  it.each([
    ['  set   realmlist   logon.test ', 'logon.test'],
    ['SET portal "logon.test:3724"', 'logon.test:3724'],
    ['"logon.test"', 'logon.test'],
  ])('cleans %j', (input, out) => expect(cleanRealmlist(input)).toBe(out));

  it.each([
    ['logon.example.com', true],
    ['10.0.0.1:3724', true],
    ['logon.test:0', false],
    ['logon.test:65536', false],
    ['logon.test"\nSET evil "1', false],
    ['logon.test\r', false],
    ['two words', false],
  ])('%j is safe to write: %s', (value, safe) => expect(isSafeRealmlist(value)).toBe(safe));
});

describe('realm list in game files', () => {
  it('editing a tbc server whose Config.wtf is missing writes realmlist.wtf and a Config.wtf with an empty first line', async () => {
    const fs = gameFs({ '/g/Data/enGB/realmlist.wtf': 'SET REALMLIST old.test\nset patchlist x' }, { '/g/Data': ['Interface', 'enGB'] });
    await writeRealmlistToGame(fs, '/g', '', 'logon.test', false);
    expect(fs.files.get('/g/Data/enGB/realmlist.wtf')).toBe('set realmlist logon.test\nset patchlist x');
    expect(fs.files.get('/g/WTF/Config.wtf')).toBe('\nSET portal "logon.test"');
  });

  it('drops realm list lines from Config.wtf and replaces the first portal line', async () => {
    const fs = gameFs({ '/g/Data/enUS/realmlist.wtf': '', '/g/WTF/Config.wtf': 'SET realmlist "a"\r\nset portal "b"\r\nSET gxApi "d3d9"' });
    await writeRealmlistToGame(fs, '/g', 'enUS', 'logon.test', false);
    expect(fs.files.get('/g/WTF/Config.wtf')).toBe('SET portal "logon.test"\nSET gxApi "d3d9"');
  });

  it('legion only sets the portal; realm list lines stay', async () => {
    const fs = gameFs({ '/g/WTF/Config.wtf': 'SET realmlist "a"\nSET portal "b"' });
    await writeRealmlistToGame(fs, '/g', '', 'logon.test', true);
    expect(fs.files.get('/g/WTF/Config.wtf')).toBe('SET realmlist "a"\nSET portal "logon.test"');
  });

  it('refuses a value that would add lines of its own, writing nothing', async () => {
    const fs = gameFs({});
    await expect(writeRealmlistToGame(fs, '/g', 'enUS', 'a"\nSET x "1', true)).rejects.toThrow(/host name/);
    expect(fs.overwriteFile).not.toHaveBeenCalled();
  });

  it('finds the values each dialog reads', async () => {
    const fs = gameFs(
      {
        '/g/Data/frFR/realmlist.wtf': '  set realmlist  "logon.fr" \n',
        '/g/WTF/Config.wtf': 'SET portal "portal.test"\nSET realmlist "cfg.test"',
      },
      { '/g/Data': ['EnUs', 'frFR'] },
    );
    expect(await detectRealmlistForAdd(fs, '/g', false)).toBe('logon.fr');
    expect(await detectRealmlistForAdd(fs, '/g', true)).toBe('portal.test');
    expect(await detectRealmlistForEdit(fs, '/g', 'wotlk')).toEqual({ locale: 'frFR', realmlist: '"logon.fr"' });
    expect(await detectRealmlistForEdit(fs, '/g', 'legion')).toEqual({ locale: '', realmlist: 'portal.test' });
    fs.files.set('/g/Data/frFR/realmlist.wtf', '');
    expect(await detectRealmlistForEdit(fs, '/g', 'mop')).toEqual({ locale: 'frFR', realmlist: 'cfg.test' });
  });
});
