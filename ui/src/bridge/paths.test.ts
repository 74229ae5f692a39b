import { afterEach, describe, expect, it } from 'vitest';
import { pathDirname, pathIsAbsolute, pathJoin, pathNormalize, pathRelative, pathShort, pathToStorage, setPathSep } from './paths';

afterEach(() => setPathSep('/'));

describe('path helpers with "/"', () => {
  it.each<[string, () => unknown, unknown]>([
    ['join drops empty parts and separators', () => pathJoin('C:\\games\\', '', undefined, '\\Interface'), 'C:/games/Interface'],
    ['join of nothing', () => pathJoin('', null), ''],
    ['normalize repairs a bare drive', () => pathNormalize('C:'), 'C:/'],
    ['normalize repairs a drive-relative path', () => pathNormalize('D:games'), 'D:/games'],
    ['normalize keeps a leading double slash', () => pathNormalize('//srv//share\\x'), '//srv/share/x'],
    ['storage collapses a leading double slash', () => pathToStorage('\\\\srv\\share'), '/srv/share'],
    ['relative ignores case', () => pathRelative('/a/B', '/a/b/c'), 'c'],
    ['relative of the same path', () => pathRelative('/a/b/', '/A/B'), ''],
    ['relative of an outside path', () => pathRelative('/a/b', '/a/bc'), '/a/bc'],
    ['absolute with a drive', () => pathIsAbsolute('c:\\x'), true],
    ['absolute with a slash', () => pathIsAbsolute('/x'), true],
    ['relative text is not absolute', () => pathIsAbsolute('x/y'), false],
    ['dirname', () => pathDirname('/a/b/c.toc'), '/a/b'],
    ['dirname of a drive root file', () => pathDirname('C:\\x'), 'C:/'],
    ['dirname without a separator', () => pathDirname('file'), 'file'],
    ['short keeps the last two parts', () => pathShort('/home/u/Games/WoW/'), 'Games/WoW'],
    ['short of nothing', () => pathShort(''), ''],
  ])('%s', (_name, run, expected) => {
    expect(run()).toBe(expected);
  });
});

describe('path helpers with "\\"', () => {
  it.each<[string, () => unknown, unknown]>([
    ['normalize', () => pathNormalize('C:/games//wow'), 'C:\\games\\wow'],
    ['join', () => pathJoin('C:/games/', '/Interface', 'AddOns'), 'C:\\games\\Interface\\AddOns'],
    ['short', () => pathShort('C:/games/wow/Interface'), 'wow\\Interface'],
  ])('%s', (_name, run, expected) => {
    setPathSep('\\');
    expect(run()).toBe(expected);
  });
});
