// Which installed addons of a default client a background pass updates.
import { folderPairs } from '../catalog/types';
import { compareVersions } from '../install/versions';
import type { InstalledAddonEntry, InstalledAddons } from '../scan/types';

export const entryTitle = (entry: { title?: unknown; id?: unknown }): string => {
  const t = entry.title;
  if (typeof t === 'string' && t) return t;
  if (t && typeof t === 'object' && typeof (t as { rendered?: unknown }).rendered === 'string') return (t as { rendered: string }).rendered;
  return String(entry.id ?? '');
};

// One entry per positive catalogue id (an intact one before a corrupted one); repository installs
// once per title, else per first folder.
export function distinctAddons(installed: InstalledAddons): InstalledAddonEntry[] {
  const byId = new Map<number, InstalledAddonEntry>();
  const repos = new Map<string, InstalledAddonEntry>();
  let repoCount = 0;
  for (const entry of Object.values(installed)) {
    if (entry.repoImport) {
      const title = entryTitle({ title: entry.title });
      const key = title || folderPairs(entry)[0]?.name || `repo-${repoCount++}`;
      if (!repos.has(key)) repos.set(key, entry);
      continue;
    }
    const id = Number(entry.id);
    if (!(id > 0)) continue;
    const held = byId.get(id);
    if (!held || (held.corrupted && !entry.corrupted)) byId.set(id, entry);
  }
  return [...byId.values(), ...repos.values()];
}

const fileNameOf = (value: unknown): string => {
  if (typeof value !== 'string' || !value) return '';
  const path = value.split(/[?#]/)[0]!;
  return path.slice(path.lastIndexOf('/') + 1);
};

export function needsSilentUpdate(entry: InstalledAddonEntry): boolean {
  if (entry.disableUpdates) return false;
  if (entry.repoImport) return entry.repoNeedsUpdate === true;
  const fields = entry.custom_fields ?? {};
  if (typeof fields.version === 'string' && fields.version && compareVersions(fields.version, entry.localVersion || '0.0.0') > 0) return true;
  const stored = entry.storedFilename;
  const remote = fileNameOf(fields.file);
  if (stored && remote && stored !== remote) return true;
  return entry.gitNeedsUpdate === true || entry.corrupted === true;
}

export const addonsNeedingUpdate = (installed: InstalledAddons): InstalledAddonEntry[] => distinctAddons(installed).filter(needsSilentUpdate);
