// One addon, one identity: an installed addon is known by its own key, its main folder for a
// repository install (every one of them has catalogue id 0) and its catalogue id otherwise. A title,
// or a catalogue id of 0, names no addon.
import { gameFolderKey } from '../addonsFolder';
import { folderPairs, type CatalogAddon } from '../catalog/types';

export const isRepoInstall = (a: CatalogAddon): boolean => Boolean((a as { repoImport?: unknown }).repoImport);

export const mainFolderOf = (a: CatalogAddon): string | null => folderPairs(a).find((p) => p.main)?.name ?? null;

export function sameInstalledAddon(a: CatalogAddon, b: CatalogAddon): boolean {
  if (isRepoInstall(a) || isRepoInstall(b)) {
    if (isRepoInstall(a) !== isRepoInstall(b)) return false;
    const main = mainFolderOf(a);
    return main !== null && main === mainFolderOf(b);
  }
  const id = Number(a.id);
  return Number.isInteger(id) && id > 0 && id === Number(b.id);
}

// The installed entry, with its key, that `addon` stands for: the very entry when it is one of the
// list's, else a sound entry of the same identity before a corrupted one.
export function findInstalledEntry<E extends CatalogAddon>(installed: Record<string, E>, addon: CatalogAddon): [string, E] | undefined {
  const same = Object.entries(installed ?? {}).filter(([, e]) => sameInstalledAddon(e, addon));
  return same.find(([, e]) => e === addon) ?? same.find(([, e]) => !(e as { corrupted?: unknown }).corrupted) ?? same[0];
}

// Folders listed by an installed addon other than `leaving` (those being removed or replaced).
export function foldersListedByOthers(installed: Record<string, CatalogAddon>, leaving: readonly CatalogAddon[]): Set<string> {
  const out = new Set<string>();
  for (const entry of Object.values(installed ?? {})) {
    if (leaving.some((a) => sameInstalledAddon(entry, a))) continue;
    for (const p of folderPairs(entry)) out.add(p.name);
  }
  return out;
}

// The install slot working on a repository install: one in its game folder whose folders include
// its main folder (a page update and a background update of it name their slots differently).
export function slotOfRepoInstall<S extends { gameDir?: string; folderNames?: string[] }>(slots: readonly S[], addon: CatalogAddon, gameDir: string): S | undefined {
  const main = isRepoInstall(addon) ? mainFolderOf(addon) : null;
  if (!main || !gameDir) return undefined;
  const key = gameFolderKey(gameDir);
  return slots.find((s) => !!s.gameDir && gameFolderKey(s.gameDir) === key && (s.folderNames ?? []).includes(main));
}
