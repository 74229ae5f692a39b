import fs from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { commands } from '../../bridge/commands';
import { initNativeBridge, nativeBridge, resetNativeBridgeForTests } from '../../bridge/facade';
import { clearSubscribers } from '../../bridge/relay';
import { archiveOf, createFsShell, type FsShell } from '../../test/fsBackedShell';
import { installFakeShell, removeFakeShell } from '../../test/fakeShell';
import { AddonInstallQueue } from '../install-queue/AddonInstallQueue';
import { RepoInstaller } from './RepoInstaller';
import { UndoRegistry } from './undoRegistry';

let shell: FsShell;
let seq = 0;

function installer() {
  const queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
  return new RepoInstaller({
    files: nativeBridge,
    downloadZipball: (owner, repo, ref) => commands.github_download_zipball(owner, repo, ref) as Promise<string>,
    resolveRepoTarget: async ({ url, gitRef }) => {
      const [, owner, repo] = /github\.com\/([^/]+)\/([^/]+)/.exec(url)!;
      return { owner: owner!, repo: repo!, gitRef: gitRef || 'main', defaultBranch: 'main', branches: ['main'] };
    },
    runExclusive: (task) => queue.runExclusive(task),
    undo: new UndoRegistry(),
    now: () => 1_700_000_000_000 + seq++,
  });
}

const dataLeftovers = () => fs.readdirSync(shell.dataDir);

beforeEach(async () => {
  resetNativeBridgeForTests();
  clearSubscribers();
  shell = createFsShell();
  installFakeShell(shell.handlers);
  await initNativeBridge();
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
  shell.cleanup();
});

describe('repository installs', () => {
  it('a root holding Addon.toc and Addon-Classic.toc installs one folder, Addon-Classic', async () => {
    shell.zipballs.set('me/addon@main', archiveOf({ 'me-addon-abc/Addon.toc': 'a', 'me-addon-abc/Addon-Classic.toc': 'c', 'me-addon-abc/core.lua': 'x', 'me-addon-abc/LICENSE': 'MIT' }));
    await installer().installRepoAddon('https://github.com/me/addon', { gameDir: shell.gameDir });
    expect(shell.tree()).toEqual({
      'Addon-Classic/': '<dir>',
      'Addon-Classic/Addon-Classic.toc': 'c',
      'Addon-Classic/Addon-Classic.kestrova': 'ID: 0\nFolders: Addon-Classic\nRepoUrl: https://github.com/me/addon\nRepoName: addon\nRepoImport: true\nGitRef: main\n',
      'Addon-Classic/LICENSE': 'MIT',
      'Addon-Classic/core.lua': 'x',
    });
    expect(dataLeftovers()).toEqual([]);
  });

  it('folders that already exist go to the conflict handler and nothing is installed', async () => {
    shell.write('Foo/Foo.toc', 'mine');
    const before = shell.tree();
    shell.zipballs.set('me/foo@main', archiveOf({ 'me-foo-abc/Foo/Foo.toc': 'theirs', 'me-foo-abc/Foo_Extra/Foo_Extra.toc': 'e' }));
    const onConflict = vi.fn();
    await installer().installRepoAddon('https://github.com/me/foo', { gameDir: shell.gameDir, onConflict });
    expect(onConflict).toHaveBeenCalledWith(['Foo'], 'https://github.com/me/foo');
    expect(shell.tree()).toEqual(before);
    expect(dataLeftovers()).toEqual([]);
  });

  it('a branch switch replaces the folders and records the new ref', async () => {
    shell.write('Foo/Foo.toc', 'old');
    shell.write('Foo/stale.lua', 'old');
    shell.zipballs.set('me/foo@wotlk', archiveOf({ 'me-foo-abc/Foo/Foo.toc': 'new' }));
    const entry = { id: 0, localGitRef: 'main', custom_fields: { website_link: 'https://github.com/me/foo', folder_list: [['Foo', '1']] } };
    const fetchGitHubFingerprint = async () => ({ type: 'commit', value: 'abc1234' });
    await installer().updateRepoAddon(entry, { gameDir: shell.gameDir, gitRef: 'wotlk', fetchGitHubFingerprint });
    expect(shell.tree()).toEqual({
      'Foo/': '<dir>',
      'Foo/Foo.toc': 'new',
      'Foo/Foo.kestrova': 'ID: 0\nFolders: Foo\nRepoUrl: https://github.com/me/foo\nRepoName: foo\nRepoImport: true\nGitRef: wotlk\nGitFingerprint: abc1234',
    });
  });

  it('an update whose placing fails leaves the old folders exactly as they were', async () => {
    shell.write('Foo/Foo.toc', 'old');
    shell.write('Foo/Foo.kestrova', 'ID: 0\nGitRef: main');
    shell.write('Foo_Extra/x.lua', 'old extra');
    const before = shell.tree();
    shell.zipballs.set('me/foo@main', archiveOf({ 'me-foo-abc/Foo/Foo.toc': 'new', 'me-foo-abc/Foo_Extra/Foo_Extra.toc': 'e' }));
    shell.failures.push({ cmd: 'fs_copy', when: (a) => String(a.sourcePath).endsWith('Foo_Extra'), error: { code: 'IO_ERROR', message: 'No space left on device' } });
    const entry = { id: 0, custom_fields: { website_link: 'https://github.com/me/foo', folder_list: [['Foo', '1']] } };
    await expect(installer().updateRepoAddon(entry, { gameDir: shell.gameDir })).rejects.toThrow('No space left on device');
    expect(shell.tree()).toEqual(before);
    expect(dataLeftovers()).toEqual([]);
  });

  it('two installs at once each unpack into a folder of their own', async () => {
    shell.zipballs.set('me/one@main', archiveOf({ 'me-one-a/One/One.toc': '1' }));
    shell.zipballs.set('me/two@main', archiveOf({ 'me-two-b/Two/Two.toc': '2' }));
    const repo = installer();
    await Promise.all([
      repo.installRepoAddon('https://github.com/me/one', { gameDir: shell.gameDir }),
      repo.installRepoAddon('https://github.com/me/two', { gameDir: shell.gameDir }),
    ]);
    expect(Object.keys(shell.tree()).filter((k) => k.endsWith('/'))).toEqual(['One/', 'Two/']);
    expect(dataLeftovers()).toEqual([]);
  });

  it('removes its temporary folder and archive when no addon is found', async () => {
    shell.zipballs.set('me/docs@main', archiveOf({ 'me-docs-a/README.md': 'docs only' }));
    await expect(installer().installRepoAddon('https://github.com/me/docs', { gameDir: shell.gameDir })).rejects.toThrow('No addon folders found in repository.');
    expect(dataLeftovers()).toEqual([]);
  });
});
