import { describe, expect, it, vi } from 'vitest';
import { CurseForgeVersionTable } from '../curseforge/versionTable';
import { findClassicUpdate, pickClassicUpdate, targetGameVersion, type ClassicRecord, type CurseForgeFile } from './classicUpdateCheck';

const file = (id: number, releaseType: number, gameVersions = ['3.4.3']): CurseForgeFile => ({ id, releaseType, gameVersions });
const wotlk = CurseForgeVersionTable['wotlk-classic']!;

describe('pickClassicUpdate', () => {
  it.each<[string, number, CurseForgeFile[], number | null]>([
    ['a release record ignores a newer beta', 1, [file(110, 2), file(90, 1)], null],
    ['a release record takes the newest newer release', 1, [file(110, 2), file(105, 1), file(108, 1)], 108],
    ['a beta record takes a newer release before a newer beta', 2, [file(120, 2), file(105, 1)], 105],
    ['a beta record moves to a newer beta', 2, [file(120, 2), file(99, 1)], 120],
    ['only files of the target game version count', 2, [file(130, 1, ['3.4.2'])], null],
    ['nothing newer than the tracked file', 3, [file(100, 1), file(95, 2)], null],
  ])('%s', (_name, releaseType, files, expected) => {
    expect(pickClassicUpdate(files, { id: 1, fileId: 100, releaseType }, '3.4.3')?.id ?? null).toBe(expected);
  });
});

describe('targetGameVersion', () => {
  it.each<[string[], string]>([
    [['3.4.1'], '3.4.1'],
    [['3.4.1', '3.4.3', '9.9.9'], '3.4.3'],
    [['9.9.9', '8.8.8'], '3.4.4'],
    [[], '3.4.4'],
  ])('%j targets %s', (tracked, target) => {
    expect(targetGameVersion(tracked, wotlk)).toBe(target);
  });
});

describe('findClassicUpdate', () => {
  it('asks with the target, then with the type id, then unfiltered', async () => {
    const get = vi.fn(async (_id: number, typeId: number | null, version: string | null) => (typeId === null && version === null ? [file(200, 1, ['3.4.4'])] : []));
    const found = await findClassicUpdate({ id: 7, fileId: 100, releaseType: 1, gameVersions: [] }, wotlk, get);
    expect(get.mock.calls).toEqual([
      [7, null, '3.4.4'],
      [7, 73713, null],
      [7, null, null],
    ]);
    expect(found).toEqual({ file: file(200, 1, ['3.4.4']), target: '3.4.4' });
  });

  it.each<[string, ClassicRecord, boolean]>([
    ['updates disabled', { id: 7, fileId: 100, disableUpdates: true }, false],
    ['no tracked file', { id: 7 }, false],
    ['an expansion outside the table', { id: 7, fileId: 100 }, true],
  ])('looks nothing up for %s', async (_name, record, noTable) => {
    const get = vi.fn(async () => [file(200, 1)]);
    expect(await findClassicUpdate(record, noTable ? undefined : wotlk, get)).toBeNull();
    expect(get).not.toHaveBeenCalled();
  });
});
