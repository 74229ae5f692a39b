import { describe, expect, it } from 'vitest';
import type { CatalogAddon } from '../catalog/types';
import { findInstalledEntry } from './identity';

type Entry = CatalogAddon & { repoImport?: boolean; corrupted?: boolean };

const repo = (title: string, main: string): Entry => ({ id: 0, title, repoImport: true, custom_fields: { folder_list: [[main, '1'], ['Libs', '0']] } });
const catalogue = (id: number, title: string, main: string, extra: Partial<Entry> = {}): Entry => ({ id, title, custom_fields: { title_toc: title, folder_list: [[main, '1']] }, ...extra });

const repoOne = repo('repo-one', 'RepoOne');
const repoTwo = repo('repo-two', 'RepoTwo');
const bags = catalogue(5, 'Bags', 'Bags');
const brokenBags = catalogue(5, 'Bags', 'Bags_Old', { corrupted: true });
const installed: Record<string, Entry> = { RepoOne: repoOne, RepoTwo: repoTwo, Bags_Old: brokenBags, Bags: bags };

describe('findInstalledEntry', () => {
  it.each<[string, CatalogAddon, string | undefined]>([
    ['the second repository install, not the first with the same id 0', repoTwo, 'RepoTwo'],
    ['a copy of a repository row (as the page annotates it) by its main folder', { ...repoTwo, folderIds: [] } as CatalogAddon, 'RepoTwo'],
    ['a repository install that is not installed', repo('repo-three', 'RepoThree'), undefined],
    ['a catalogue addon by its id, the sound entry before a corrupted one', catalogue(5, 'Bags', 'Bags'), 'Bags'],
    ['the corrupted entry itself when it is the one asked for', brokenBags, 'Bags_Old'],
    ['a catalogue addon sharing its title with an installed one', catalogue(9, 'Bags', 'OtherBags'), undefined],
    ['a catalogue addon of id 0 (no catalogue addon)', catalogue(0, 'repo-one', 'RepoOne'), undefined],
    ['a catalogue addon whose folder a repository install holds', catalogue(8, 'Tool', 'RepoOne'), undefined],
  ])('finds %s', (_name, addon, key) => {
    expect(findInstalledEntry(installed, addon)?.[0]).toBe(key);
  });
});
