// "Continue" of the nested-addon confirmation during an install: the new addon is installed first;
// only when that succeeded are the replaced addon's and the chosen nested addons' folders removed,
// never a folder the new addon has just placed nor one another installed addon also lists.
import { pathJoin } from '../../../bridge/paths';
import { folderPairs, type CatalogAddon } from '../../../engine/catalog/types';
import { isValidFolderName } from '../../../engine/folderName';
import { foldersListedByOthers } from '../../../engine/install/identity';

export interface NestedInstallDeps {
  install: (addon: CatalogAddon) => Promise<boolean>;
  deleteFolder: (path: string) => Promise<unknown>;
  fileExists: (path: string) => Promise<boolean>;
  rescan: () => unknown;
  toast: (message: string, kind: string) => void;
  // The page's texts; without it the English ones are shown.
  tr?: (key: string, english: string) => string;
  addonsDir: string;
  // The installed list as it stands once the new addon is in.
  installed: () => Record<string, CatalogAddon>;
}

const text = (deps: NestedInstallDeps, key: string, english: string): string => (deps.tr ? deps.tr(key, english) : english);

export async function continueNestedInstall(deps: NestedInstallDeps, replaced: CatalogAddon | null, newAddon: CatalogAddon, keptNested: readonly CatalogAddon[]): Promise<boolean> {
  if (!(await deps.install(newAddon))) return false;
  const leaving = [...(replaced ? [replaced] : []), ...keptNested];
  const keep = new Set([...folderPairs(newAddon).map((p) => p.name), ...foldersListedByOthers(deps.installed(), [...leaving, newAddon])]);
  const remove = new Set<string>();
  for (const a of leaving) for (const p of folderPairs(a)) if (!keep.has(p.name) && isValidFolderName(p.name)) remove.add(p.name);
  try {
    for (const name of remove) {
      const path = pathJoin(deps.addonsDir, name);
      if (await deps.fileExists(path)) await deps.deleteFolder(path);
    }
    deps.toast(text(deps, 'toasts.bulkDeletedAddons', 'Successfully deleted addon(s).'), 'success');
  } catch (error) {
    console.error('[Kestrova] Could not remove replaced addon folders:', error);
    deps.toast(text(deps, 'toasts.failedToDeleteAddons', 'Failed to delete addon(s).'), 'danger');
  }
  await deps.rescan();
  return true;
}
