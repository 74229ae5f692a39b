import { describe, expect, it } from 'vitest';
import type { InstalledAddonEntry, InstalledAddons } from '../scan/types';
import { addonsNeedingUpdate } from './defaultSelection';

const entry = (over: Partial<InstalledAddonEntry>): InstalledAddonEntry => ({
  id: 1,
  title: 'Addon',
  localVersion: '1.0.0',
  storedFilename: 'addon-1.0.0.zip',
  corrupted: false,
  missingFolders: [],
  localGitFingerprint: null,
  localGitRef: null,
  localWordPressVersion: '',
  lastUpdatedAt: null,
  disableUpdates: false,
  customAddon: false,
  repoImport: false,
  custom_fields: { version: '1.0.0', file: 'https://cdn.example.org/files/addon-1.0.0.zip' },
  ...over,
});

const ids = (installed: InstalledAddons) => addonsNeedingUpdate(installed).map((e) => e.id);

describe('addonsNeedingUpdate', () => {
  it.each<[string, Partial<InstalledAddonEntry>, boolean]>([
    ['same version and file', {}, false],
    ['a newer catalogue version', { custom_fields: { version: '1.1', file: 'https://x/addon-1.0.0.zip' } }, true],
    ['an older catalogue version', { localVersion: '2.0.0' }, false],
    ['another catalogue file name', { storedFilename: 'addon-0.9.zip' }, true],
    ['no stored file name', { storedFilename: '', custom_fields: { version: '1.0.0', file: 'https://x/other.zip' } }, false],
    ['a damaged install', { corrupted: true }, true],
    ['a newer commit', { gitNeedsUpdate: true }, true],
    ['updates disabled by DisableUpdates', { corrupted: true, custom_fields: { version: '9.0.0' }, disableUpdates: true }, false],
    ['a repository install that is current', { repoImport: true, corrupted: true }, false],
    ['a repository install behind its repository', { repoImport: true, repoNeedsUpdate: true }, true],
  ])('%s: %s', (_name, over, expected) => {
    expect(ids({ a: entry(over) }).length > 0).toBe(expected);
  });

  it('updates one entry per addon id, preferring an intact one, and each repository title once', () => {
    const installed: InstalledAddons = {
      Main: entry({ id: 5, title: 'Five', corrupted: true }),
      Other: entry({ id: 5, title: 'Five', localVersion: '0.1' }),
      RepoA: entry({ id: 0, title: 'Repo', repoImport: true, repoNeedsUpdate: true }),
      RepoB: entry({ id: 0, title: 'Repo', repoImport: true, repoNeedsUpdate: true }),
    };
    expect(addonsNeedingUpdate(installed).map((e) => [e.id, e.corrupted, e.repoImport])).toEqual([
      [5, false, false],
      [0, false, true],
    ]);
  });
});
