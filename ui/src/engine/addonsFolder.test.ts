import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isPathInside, resolveAddonsFolder, stripExecutable } from './addonsFolder';
import { isValidFolderName } from './folderName';

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('stripExecutable', () => {
  it.each([
    ['/games/wow/Wow.EXE', '/games/wow'],
    ['/games/wow/Wow.exe/', '/games/wow'],
    ['/games/wow//', '/games/wow'],
    ['/games/wow', '/games/wow'],
    ['Wow.exe', ''],
  ])('%s → %s', (input, expected) => {
    expect(stripExecutable(input)).toBe(expected);
  });
});

describe('resolveAddonsFolder', () => {
  it('asks the native side for the game folder behind an executable', async () => {
    const resolveAddonsDir = vi.fn(async () => '/games/wow/interface/addons');
    expect(await resolveAddonsFolder({ resolveAddonsDir }, '/games/wow/Wow.exe')).toBe('/games/wow/interface/addons');
    expect(resolveAddonsDir).toHaveBeenCalledWith('/games/wow');
  });

  it.each([
    ['fails', async () => Promise.reject(new Error('no'))],
    ['answers nothing', async () => ''],
  ])('falls back to Interface/AddOns when the native side %s', async (_name, resolveAddonsDir) => {
    expect(await resolveAddonsFolder({ resolveAddonsDir }, '/games/wow')).toBe('/games/wow/Interface/AddOns');
  });
});

describe('path checks', () => {
  it.each([
    ['/g/Interface/AddOns', '/g', true],
    ['/g', '/g/', true],
    ['/gx/Interface/AddOns', '/g', false],
    ['/g/../etc', '/g', false],
  ])('isPathInside(%s, %s) = %s', (path, base, expected) => {
    expect(isPathInside(path, base)).toBe(expected);
  });

  it.each([
    ['Foo_Options', true],
    ['Foo.Bar', true],
    ['', false],
    ['.', false],
    ['..', false],
    ['.git', false],
    ['a..b', false],
    ['a/b', false],
    ['a\\b', false],
    ['a\0b', false],
    [42, false],
  ])('isValidFolderName(%j) = %s', (name, expected) => {
    expect(isValidFolderName(name)).toBe(expected);
  });
});
