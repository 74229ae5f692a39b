import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { writeWithPermissionFix, type WritableFiles } from './writeWithPermissionFix';

const PATH = '/g/Interface/AddOns/Foo/Foo.kestrova';

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
});

// Each write answers the next outcome in turn; every call is logged in order.
function files(outcomes: unknown[]) {
  const calls: string[] = [];
  const write = (name: string) => async (path: string) => {
    calls.push(`${name} ${path}`);
    const next = outcomes.shift();
    if (next !== undefined) throw next;
  };
  const f: WritableFiles = {
    writeFile: write('write'),
    overwriteFile: write('overwrite'),
    fixFilePermissions: async (p) => void calls.push(`fixFile ${p}`),
    forceFixPermissions: async (p) => void calls.push(`forceFix ${p}`),
  };
  return { f, calls };
}

describe('writeWithPermissionFix', () => {
  it.each([
    ['a message with "operation not permitted"', { code: 'IO_ERROR', message: 'Operation not permitted (os error 1)' }],
    ['the native code', { code: 'PERMISSION_DENIED', message: 'Could not write' }],
    ['EACCES', { code: 'EACCES', message: 'x' }],
    ['"Access is denied"', new Error('Access is denied.')],
    ['a plain-text refusal', 'EPERM: nope'],
  ])('retries %s after each repair, then throws the first error', async (_name, first) => {
    const { f, calls } = files([first, new Error('second'), new Error('third')]);
    await expect(writeWithPermissionFix(f, PATH, 'x', true)).rejects.toBe(first);
    expect(calls).toEqual([
      `overwrite ${PATH}`,
      `fixFile ${PATH}`,
      `overwrite ${PATH}`,
      'forceFix /g/Interface/AddOns/Foo',
      `overwrite ${PATH}`,
    ]);
  });

  it('stops at the first repair that lets the write through', async () => {
    const { f, calls } = files([{ code: 'EPERM', message: '' }]);
    await writeWithPermissionFix(f, PATH, 'x');
    expect(calls).toEqual([`write ${PATH}`, `fixFile ${PATH}`, `write ${PATH}`]);
  });

  it('throws other failures at once', async () => {
    const other = { code: 'NOT_FOUND', message: 'No such file' };
    const { f, calls } = files([other]);
    await expect(writeWithPermissionFix(f, PATH, 'x')).rejects.toBe(other);
    expect(calls).toEqual([`write ${PATH}`]);
  });
});
