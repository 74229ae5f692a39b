// Relations between installed addons: unique ids, nested children and parents.
import { folderPairs, type CatalogAddon } from '../../../engine/catalog/types';
import { familyRoot, parseSerializedPHPArray, variationIds } from '../../../engine/install/family';
import { findInstalledEntry, isRepoInstall, mainFolderOf } from '../../../engine/install/identity';
import { addonTitle } from './text';

type Installed = Record<string, CatalogAddon>;

// The catalogue id, or for repository installs "repo-" and the title, else the first folder.
export function addonUniqueId(addon: CatalogAddon): string {
  if (isRepoInstall(addon)) {
    const title = addonTitle(addon);
    if (title) return `repo-${title}`;
    const first = folderPairs(addon)[0]?.name;
    return first ?? `repo-${addon.id}`;
  }
  return String(addon.id);
}

const NO_CATALOGUE: readonly CatalogAddon[] = [];

// What a nested addon is told apart by in lists and choices: its installed entry's own key, never
// its catalogue id (every repository install has 0).
export function ownKeyOf(installed: Installed, addon: CatalogAddon): string {
  return findInstalledEntry(installed, addon)?.[0] ?? addonUniqueId(addon);
}

// The id of the main addon a variation belongs to; none for "", "0" and 0.
export function variationOf(addon: CatalogAddon): number | null {
  const id = Number.parseInt(String(addon.custom_fields?.variation ?? ''), 10);
  return Number.isInteger(id) && id > 0 ? id : null;
}

// Whether the addon has other variations to switch to: it is one, or it lists some.
export function hasVariations(addon: CatalogAddon): boolean {
  return variationOf(addon) !== null || variationIds(addon, parseSerializedPHPArray).length > 0;
}

// Catalogue indexes by id, kept while the catalogue list lives: rows ask for every render.
const catalogueIndexes = new WeakMap<readonly CatalogAddon[], Map<number, CatalogAddon>>();

function indexOf(catalogue: readonly CatalogAddon[]): Map<number, CatalogAddon> {
  let index = catalogueIndexes.get(catalogue);
  if (!index) {
    index = new Map();
    for (const a of catalogue) if (!index.has(a.id)) index.set(a.id, a);
    catalogueIndexes.set(catalogue, index);
  }
  return index;
}

// Variations of one catalogue addon are one family: following custom_fields.variation ends at the
// same addon. The addon and the installed entries are looked up first, so this holds before the
// catalogue has loaded. Repository installs all carry id 0 and are told apart by their unique id.
function relations(addon: CatalogAddon, installed: Installed, catalogue: readonly CatalogAddon[]) {
  const entries = Object.values(installed ?? {});
  const near = new Map<number, CatalogAddon>();
  for (const a of [addon, ...entries]) if (!near.has(Number(a.id))) near.set(Number(a.id), a);
  const far = indexOf(catalogue);
  const find = (id: number) => near.get(id) ?? far.get(id);
  const family = (a: CatalogAddon): string => {
    const id = Number(a.id);
    if (isRepoInstall(a) || !Number.isInteger(id) || id <= 0) return `key:${addonUniqueId(a)}`;
    return `id:${familyRoot(id, find)}`;
  };
  return { entries, family, own: family(addon) };
}

export function findChildAddons(addon: CatalogAddon, installed: Installed, catalogue: readonly CatalogAddon[] = NO_CATALOGUE): CatalogAddon[] {
  const { entries, family, own } = relations(addon, installed, catalogue);
  const folders = new Set(folderPairs(addon).map((p) => p.name));
  const out: CatalogAddon[] = [];
  for (const entry of entries) {
    if (family(entry) === own || out.some((o) => family(o) === family(entry))) continue;
    const main = mainFolderOf(entry);
    if (main && folders.has(main)) out.push(entry);
  }
  return out;
}

export function findParentAddons(addon: CatalogAddon, installed: Installed, catalogue: readonly CatalogAddon[] = NO_CATALOGUE): CatalogAddon[] {
  const main = mainFolderOf(addon);
  if (!main) return [];
  const { entries, family, own } = relations(addon, installed, catalogue);
  const out: CatalogAddon[] = [];
  for (const entry of entries) {
    if (family(entry) === own || out.some((o) => family(o) === family(entry))) continue;
    if (folderPairs(entry).some((p) => p.name === main)) out.push(entry);
  }
  return out;
}

// Every nested child, following children of children once each.
export function nestedChildren(addon: CatalogAddon, installed: Installed, catalogue: readonly CatalogAddon[] = NO_CATALOGUE): CatalogAddon[] {
  const { family, own } = relations(addon, installed, catalogue);
  const out: CatalogAddon[] = [];
  const visit = (a: CatalogAddon) => {
    for (const child of findChildAddons(a, installed, catalogue)) {
      if (family(child) === own || out.some((o) => family(o) === family(child))) continue;
      out.push(child);
      visit(child);
    }
  };
  visit(addon);
  return out;
}
