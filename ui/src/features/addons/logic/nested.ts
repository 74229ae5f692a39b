// Relations between installed addons: unique ids, nested children and parents.
import { folderPairs, type CatalogAddon } from '../../../engine/catalog/types';
import { addonTitle } from './text';

type Installed = Record<string, CatalogAddon>;

const isRepo = (a: CatalogAddon) => Boolean((a as { repoImport?: unknown }).repoImport);

// The catalogue id, or for repository installs "repo-" and the title, else the first folder.
export function addonUniqueId(addon: CatalogAddon): string {
  if (isRepo(addon)) {
    const title = addonTitle(addon);
    if (title) return `repo-${title}`;
    const first = folderPairs(addon)[0]?.name;
    return first ?? `repo-${addon.id}`;
  }
  return String(addon.id);
}

const mainFolderOf = (a: CatalogAddon) => folderPairs(a).find((p) => p.main)?.name;
// Entries of one family share an id (variations install under their own id but are one row).
const sameFamily = (a: CatalogAddon, b: CatalogAddon) => addonUniqueId(a) === addonUniqueId(b);

export function findChildAddons(addon: CatalogAddon, installed: Installed): CatalogAddon[] {
  const folders = new Set(folderPairs(addon).map((p) => p.name));
  const out: CatalogAddon[] = [];
  for (const entry of Object.values(installed ?? {})) {
    if (sameFamily(entry, addon) || out.some((o) => sameFamily(o, entry))) continue;
    const main = mainFolderOf(entry);
    if (main && folders.has(main)) out.push(entry);
  }
  return out;
}

export function findParentAddons(addon: CatalogAddon, installed: Installed): CatalogAddon[] {
  const main = mainFolderOf(addon);
  if (!main) return [];
  const out: CatalogAddon[] = [];
  for (const entry of Object.values(installed ?? {})) {
    if (sameFamily(entry, addon) || out.some((o) => sameFamily(o, entry))) continue;
    if (folderPairs(entry).some((p) => p.name === main)) out.push(entry);
  }
  return out;
}

// Every nested child, following children of children once each.
export function nestedChildren(addon: CatalogAddon, installed: Installed): CatalogAddon[] {
  const out: CatalogAddon[] = [];
  const visit = (a: CatalogAddon) => {
    for (const child of findChildAddons(a, installed)) {
      if (sameFamily(child, addon) || out.some((o) => sameFamily(o, child))) continue;
      out.push(child);
      visit(child);
    }
  };
  visit(addon);
  return out;
}
