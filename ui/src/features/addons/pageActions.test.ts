import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { nativeBridge } from '../../bridge/facade';
import { AddonInstallQueue } from '../../engine/install-queue/AddonInstallQueue';
import { startFsShellBridge, type FsShell } from '../../test/fsBackedShell';
import { pageUpdateCheck, toggleUpdates } from './pageActions';

const direct = <T,>(task: () => Promise<T>) => task();

function memoryFiles(initial: Record<string, string>) {
  const files = new Map(Object.entries(initial));
  return {
    files,
    fileExists: async (p: string) => files.has(p),
    readFile: async (p: string) => {
      const text = files.get(p);
      if (text === undefined) throw new Error('missing');
      return text;
    },
    writeFile: async (p: string, c: string) => void files.set(p, c),
    overwriteFile: async (p: string, c: string) => void files.set(p, c),
    fixFilePermissions: async () => undefined,
    forceFixPermissions: async () => undefined,
    readVersionFromToc: async (p: string) => (files.has(p) ? (files.get(p) ?? null) : null),
  };
}

const TRACKING = '/g/AddOns/Foo/Foo.kestrova';
const ORIGINAL = 'ID: 42\nFolders: Foo,Foo_Options\nFilename: foo-1.0.zip\nWordPressVersion: 1.0.0\nBackendVersion: 1.0.0\nUpdatedAt: 2024-01-01T00:00:00.000Z';

describe('toggleUpdates', () => {
  it('switching off and on again restores the file text', async () => {
    const fs = memoryFiles({ [TRACKING]: ORIGINAL });
    expect(await toggleUpdates(fs, '/g/AddOns', 'Foo', direct)).toEqual({ kind: 'disabled' });
    expect(fs.files.get(TRACKING)).toBe(`${ORIGINAL}\nDisableUpdates: true`);
    expect(await toggleUpdates(fs, '/g/AddOns', 'Foo', direct)).toEqual({ kind: 'enabled' });
    expect(fs.files.get(TRACKING)).toBe(ORIGINAL);
  });

  it.each([
    ['a missing tracking file', 'Foo', 'no-file'],
    ['a key that is not a folder name', '../Foo', 'no-file'],
  ])('%s answers no-file', async (_n, key, kind) => {
    expect((await toggleUpdates(memoryFiles({}), '/g/AddOns', key, direct)).kind).toBe(kind);
  });

  it('a failing write answers failed', async () => {
    const fs = memoryFiles({ [TRACKING]: ORIGINAL });
    fs.overwriteFile = async () => {
      throw new Error('disk full');
    };
    expect((await toggleUpdates(fs, '/g/AddOns', 'Foo', direct)).kind).toBe('failed');
  });
});

describe('toggleUpdates beside a change of AddOns', () => {
  let shell: FsShell | null = null;
  afterEach(() => shell?.cleanup());

  it('waits while an install has the folder moved aside, and never writes into a missing folder', async () => {
    shell = await startFsShellBridge();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    shell.write('Foo/Foo.kestrova', ORIGINAL);
    shell.write('Foo/Foo.lua', 'user code');
    const queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
    const chain = <T,>(task: () => Promise<T>) => queue.runExclusive(task);
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    // An install holds the chain with Foo staged aside.
    const install = queue.runExclusive(async () => {
      const { undoId } = (await nativeBridge.stageAddonFoldersForUndo(shell!.addonsDir, ['Foo'])) as { undoId: string };
      await held;
      await nativeBridge.restoreStagedAddonFolders(shell!.addonsDir, undoId);
    });
    const toggled = toggleUpdates(nativeBridge, shell.addonsDir, 'Foo', chain);
    await new Promise((r) => setTimeout(r, 20));
    expect(fs.existsSync(path.join(shell.addonsDir, 'Foo'))).toBe(false);
    release();
    await install;
    expect(await toggled).toEqual({ kind: 'disabled' });
    expect(shell.tree()).toEqual({ 'Foo/': '<dir>', 'Foo/Foo.kestrova': `${ORIGINAL}\nDisableUpdates: true`, 'Foo/Foo.lua': 'user code' });
  });
});

describe('pageUpdateCheck', () => {
  const addon = (version: string, file: string, extra = {}) => ({ id: 42, custom_fields: { version, file, folder_list: [['Foo', '1']], ...extra } });
  it.each([
    ['a newer catalogue version', addon('1.1.0', 'https://x/foo-1.0.zip'), true],
    ['the same version and file', addon('1.0.0', 'https://x/foo-1.0.zip'), false],
    ['the same version, another file', addon('1.0.0', 'https://x/foo-1.0b.zip'), true],
  ])('%s', async (_n, a, newer) => {
    const fs = memoryFiles({ [TRACKING]: ORIGINAL, '/g/AddOns/Foo/Foo.toc': '1.0.0' });
    expect((await pageUpdateCheck(fs, '/g/AddOns', a, async () => null)).newer).toBe(newer);
  });

  it('asks the repository only when nothing else is newer, and compares fingerprints', async () => {
    const fs = memoryFiles({ [TRACKING]: `${ORIGINAL}\nGitFingerprint: abc1234` });
    const remote = vi.fn(async () => 'def5678');
    expect((await pageUpdateCheck(fs, '/g/AddOns', addon('1.0.0', 'https://x/foo-1.0.zip'), remote)).newer).toBe(true);
    expect(remote).toHaveBeenCalledWith('abc1234');
  });
});
