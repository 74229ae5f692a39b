import fs from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { commands } from '../../bridge/commands';
import { nativeBridge } from '../../bridge/facade';
import { archiveOf, startFsShellBridge, type FsShell } from '../../test/fsBackedShell';
import { removeFakeShell } from '../../test/fakeShell';
import { AddonInstallQueue } from '../install-queue/AddonInstallQueue';
import type { InstalledAddonEntry, InstalledAddons } from '../scan/types';
import { updateDefaultAddonSilently } from '../silent-updates/silentDefaultUpdate';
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
  shell = await startFsShellBridge();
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

  const tracking = (repo: string, folders: string) => `ID: 0\nFolders: ${folders}\nRepoUrl: https://github.com/me/${repo}\nRepoName: ${repo}\nRepoImport: true\nGitRef: main\n`;
  // The archive's entries below its top folder, and the AddOns tree expected without tracking files.
  it.each<{ name: string; archive: Record<string, string>; addons: Record<string, string>; tracked: Record<string, string> }>([
    {
      // Libraries embedded the usual way bring .toc files of their own; they stay inside the addon.
      name: 'a root that is the addon keeps every folder whole, embedded libraries with a .toc included',
      archive: {
        'MyAddon.toc': '## Title: Mine',
        'core.lua': 'x',
        'Libs/LibStub/LibStub.toc': 'stub',
        'Libs/LibStub/LibStub.lua': 's',
        'Libs/AceAddon-3.0/AceAddon-3.0.xml': 'ace',
        'Locales/enUS.lua': 'en',
      },
      addons: {
        'MyAddon/': '<dir>',
        'MyAddon/MyAddon.toc': '## Title: Mine',
        'MyAddon/core.lua': 'x',
        'MyAddon/Libs/': '<dir>',
        'MyAddon/Libs/AceAddon-3.0/': '<dir>',
        'MyAddon/Libs/AceAddon-3.0/AceAddon-3.0.xml': 'ace',
        'MyAddon/Libs/LibStub/': '<dir>',
        'MyAddon/Libs/LibStub/LibStub.lua': 's',
        'MyAddon/Libs/LibStub/LibStub.toc': 'stub',
        'MyAddon/Locales/': '<dir>',
        'MyAddon/Locales/enUS.lua': 'en',
      },
      tracked: { MyAddon: 'MyAddon' },
    },
    {
      name: 'a root that is the addon gives a root folder with its own .toc an AddOns folder of its own',
      archive: { 'MyAddon.toc': 'main', 'Libs/LibStub/LibStub.toc': 'stub', 'MyAddon_Options/MyAddon_Options.toc': 'opt', 'MyAddon_Options/Libs/x.lua': 'o' },
      addons: {
        'MyAddon/': '<dir>',
        'MyAddon/MyAddon.toc': 'main',
        'MyAddon/Libs/': '<dir>',
        'MyAddon/Libs/LibStub/': '<dir>',
        'MyAddon/Libs/LibStub/LibStub.toc': 'stub',
        'MyAddon_Options/': '<dir>',
        'MyAddon_Options/MyAddon_Options.toc': 'opt',
        'MyAddon_Options/Libs/': '<dir>',
        'MyAddon_Options/Libs/x.lua': 'o',
      },
      tracked: { MyAddon: 'MyAddon,MyAddon_Options', MyAddon_Options: 'MyAddon,MyAddon_Options' },
    },
    {
      // GitHub archives often keep the addon below the top folder.
      name: 'a root without a .toc places the addon found below it, from where it was found',
      archive: { 'README.md': 'docs', 'src/MyAddon/MyAddon.toc': '## Title: Deep', 'src/MyAddon/core.lua': 'x', 'src/MyAddon/Libs/LibStub/LibStub.toc': 'stub' },
      addons: {
        'MyAddon/': '<dir>',
        'MyAddon/MyAddon.toc': '## Title: Deep',
        'MyAddon/core.lua': 'x',
        'MyAddon/Libs/': '<dir>',
        'MyAddon/Libs/LibStub/': '<dir>',
        'MyAddon/Libs/LibStub/LibStub.toc': 'stub',
      },
      tracked: { MyAddon: 'MyAddon' },
    },
  ])('$name', async ({ archive, addons, tracked }) => {
    shell.zipballs.set('me/layout@main', archiveOf(Object.fromEntries(Object.entries(archive).map(([name, content]) => [`me-layout-abc/${name}`, content]))));
    await installer().installRepoAddon('https://github.com/me/layout', { gameDir: shell.gameDir });
    const tree = shell.tree();
    expect(Object.fromEntries(Object.entries(tree).filter(([k]) => !k.endsWith('.kestrova')))).toEqual(addons);
    expect(Object.fromEntries(Object.entries(tree).filter(([k]) => k.endsWith('.kestrova')))).toEqual(
      Object.fromEntries(Object.entries(tracked).map(([name, folders]) => [`${name}/${name}.kestrova`, tracking('layout', folders)])),
    );
    expect(dataLeftovers()).toEqual([]);
  });

  it('a branch switch of such a repository replaces the folder with the new files', async () => {
    shell.write('MyAddon/MyAddon.toc', 'old');
    shell.write('MyAddon/old.lua', 'old');
    shell.zipballs.set('me/deep@wotlk', archiveOf({ 'me-deep-abc/src/MyAddon/MyAddon.toc': 'new', 'me-deep-abc/src/MyAddon_Config/MyAddon_Config.toc': 'cfg' }));
    const entry = { id: 0, localGitRef: 'main', custom_fields: { website_link: 'https://github.com/me/deep', folder_list: [['MyAddon', '1']] } };
    await installer().updateRepoAddon(entry, { gameDir: shell.gameDir, gitRef: 'wotlk' });
    const tree = shell.tree();
    expect(Object.keys(tree).filter((k) => !k.endsWith('.kestrova'))).toEqual(['MyAddon/', 'MyAddon/MyAddon.toc', 'MyAddon_Config/', 'MyAddon_Config/MyAddon_Config.toc']);
    expect(tree['MyAddon/MyAddon.toc']).toBe('new');
    expect(tree['MyAddon/MyAddon.kestrova']).toContain('GitRef: wotlk');
  });

  it('an addon below the root that cannot be placed fails the install and leaves nothing behind', async () => {
    shell.zipballs.set('me/two@main', archiveOf({ 'me-two-abc/src/A/A.toc': 'a', 'me-two-abc/src/B/B.toc': 'b' }));
    shell.failures.push({ cmd: 'fs_copy', when: (a) => String(a.sourcePath).endsWith('/src/B'), error: { code: 'IO_ERROR', message: 'No space left on device' } });
    const toast = vi.fn();
    await expect(installer().installRepoAddon('https://github.com/me/two', { gameDir: shell.gameDir, showToastMessage: toast })).rejects.toThrow('No space left on device');
    expect(shell.tree()).toEqual({});
    expect(toast).not.toHaveBeenCalledWith(expect.anything(), 'success');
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
    const entry = { id: 0, custom_fields: { website_link: 'https://github.com/me/foo', folder_list: [['Foo', '1'], ['Foo_Extra', '0']] } };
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

// A pack repository installed as Pack and Pack_Core, beside a catalogue addon Bags. Its new commit
// also ships a folder named Bags.
describe('repository updates and the folders of other addons', () => {
  const packUrl = 'https://github.com/me/pack';
  const packTracking = `ID: 0\nFolders: Pack,Pack_Core\nRepoUrl: ${packUrl}\nRepoName: pack\nRepoImport: true\nGitRef: main\n`;
  const pack = {
    id: 0,
    title: 'pack',
    repoImport: true,
    localGitRef: 'main',
    custom_fields: { folder_list: [['Pack', '1'], ['Pack_Core', '0']], website_link: packUrl, repo_url: packUrl, repo_import: 'true', git_ref: 'main' },
  } as unknown as InstalledAddonEntry;
  const bags = { id: 12, title: 'Bags', repoImport: false, custom_fields: { folder_list: [['Bags', '1']], file: 'bags.zip' } } as unknown as InstalledAddonEntry;
  const installed: InstalledAddons = { Pack: pack, Bags: bags };

  function installPack(extra: Record<string, string> = {}) {
    shell.write('Pack/Pack.toc', 'old pack');
    shell.write('Pack/Pack.kestrova', packTracking);
    shell.write('Pack_Core/Pack_Core.toc', 'old core');
    shell.write('Pack_Core/Pack_Core.kestrova', packTracking);
    shell.write('Bags/Bags.toc', 'the real bags');
    shell.write('Bags/Bags.kestrova', 'ID: 12\nFolders: Bags\nFilename: bags.zip');
    for (const [name, content] of Object.entries(extra)) shell.write(name, content);
  }
  const newCommit = (ref: string, extra: Record<string, string> = {}) =>
    shell.zipballs.set(`me/pack@${ref}`, archiveOf({ 'me-pack-new/Pack/Pack.toc': 'new pack', 'me-pack-new/Pack_Core/Pack_Core.toc': 'new core', 'me-pack-new/Bags/Bags.toc': 'pack bags', ...extra }));
  const undoBatches = () => (fs.existsSync(`${shell.addonsDir}/.kestrova-undo`) ? fs.readdirSync(`${shell.addonsDir}/.kestrova-undo`) : []);

  function silentDeps() {
    return {
      installAddon: vi.fn(async () => true),
      updateRepoAddon: (entry: Record<string, unknown>, options: Parameters<RepoInstaller['updateRepoAddon']>[1]) => installer().updateRepoAddon(entry, options),
      acquireInstallSlot: () => true,
      releaseInstallSlot: () => undefined,
      installSlots: () => [],
      fingerprint: async () => ({ type: 'unknown', value: null }),
      mediaUrl: () => null,
      now: () => 1000,
      yieldToPage: async () => undefined,
    };
  }

  it.each<{ way: string; ref: string; run: () => Promise<unknown> }>([
    { way: 'an update', ref: 'main', run: () => installer().updateRepoAddon(pack, { gameDir: shell.gameDir, installedAddons: installed }) },
    { way: 'a branch switch', ref: 'wotlk', run: () => installer().updateRepoAddon(pack, { gameDir: shell.gameDir, installedAddons: installed, gitRef: 'wotlk' }) },
    { way: 'a silent update', ref: 'main', run: () => updateDefaultAddonSilently(silentDeps(), pack, { s_name: 'Home', s_version: 'wotlk' }, shell.gameDir, installed, { user: {}, downloadsContext: null, signal: new AbortController().signal }) },
  ])('$way fails with the folder conflict and leaves every folder as it was', async ({ ref, run }) => {
    installPack();
    const before = shell.tree();
    newCommit(ref);
    await expect(run()).rejects.toThrow('Folder conflict detected: Bags');
    expect(shell.tree()).toEqual(before);
    expect(undoBatches()).toEqual([]);
    expect(dataLeftovers()).toEqual([]);
  });

  it.each<{ name: string; present: Record<string, string>; outcome: string | null }>([
    { name: 'a folder the user put there, listed by no addon, is refused', present: { 'Extra/Extra.toc': 'mine' }, outcome: 'Folder conflict detected: Extra' },
    {
      name: 'a folder tracked as this repository but listed by another addon is refused',
      present: { 'Extra/Extra.toc': 'theirs', 'Extra/Extra.kestrova': `ID: 0\nFolders: Extra\nRepoUrl: ${packUrl}\nRepoImport: true\n` },
      outcome: 'Folder conflict detected: Extra',
    },
    {
      // An earlier branch placed it and the one installed now no longer ships it.
      name: 'a leftover of this repository that no other addon lists is replaced',
      present: { 'Extra/Extra.toc': 'old extra', 'Extra/Extra.kestrova': `ID: 0\nFolders: Pack,Pack_Core,Extra\nRepoUrl: https://github.com/Me/Pack.git\nRepoImport: true\n` },
      outcome: null,
    },
  ])('$name', async ({ name, present, outcome }) => {
    installPack(present);
    const before = shell.tree();
    shell.zipballs.set('me/pack@main', archiveOf({ 'me-pack-new/Pack/Pack.toc': 'new pack', 'me-pack-new/Pack_Core/Pack_Core.toc': 'new core', 'me-pack-new/Extra/Extra.toc': 'new extra' }));
    const others = name.includes('another addon') ? { ...installed, Extra: { id: 0, title: 'extra', repoImport: true, custom_fields: { folder_list: [['Extra', '1']] } } as unknown as InstalledAddonEntry } : installed;
    const update = installer().updateRepoAddon(pack, { gameDir: shell.gameDir, installedAddons: others });
    if (outcome) {
      await expect(update).rejects.toThrow(outcome);
      expect(shell.tree()).toEqual(before);
    } else {
      await update;
      expect(shell.tree()['Extra/Extra.toc']).toBe('new extra');
      expect(shell.tree()['Bags/Bags.toc']).toBe('the real bags');
    }
    expect(undoBatches()).toEqual([]);
  });
});
