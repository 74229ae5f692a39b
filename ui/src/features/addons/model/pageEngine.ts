// What the addons page model asks of the engine and the bridge; the app wires the real ones, tests
// a fake.
import { commands } from '../../../bridge/commands';
import { nativeBridge } from '../../../bridge/facade';
import { fetchFullCatalog, getCachedFullCatalog, type CatalogAddon } from '../../../engine/catalog';
import { GitHubFingerprintCache } from '../../../engine/catalog/GitHubFingerprintCache';
import type { RepoFingerprint } from '../../../engine/catalog/types';
import type { RepoInspection } from '../../../engine/github/GitHubRepoHelpers';
import { installQueue, runExclusive, type InstallQueueEntry, type InstallSlotFields } from '../../../engine/install-queue/AddonInstallQueue';
import { installAddon, installRepoAddon, installSelectedAddon, undoRegistry, updateRepoAddon, type InstallOptions, type RepoInstallOptions, type SelectionInstallRequest } from '../../../engine/install';
import type { KeptAsideSeams } from '../../../engine/install/keptAside';
import { purgeStaleUndo } from '../../../engine/install/undoRegistry';
import { installedAddonScanner, resolveAddonsFolder, type InstalledAddons, type ScanOptions } from '../../../engine/scan';
import { fetchAddonById } from '../backend';

export interface PageSlots {
  acquire(id: string, fields: InstallSlotFields): boolean;
  update(id: string, patch: InstallSlotFields): void;
  release(id: string, detail?: unknown): void;
  get(id: string): InstallQueueEntry | null;
  list(): InstallQueueEntry[];
}

export interface PageFiles {
  fileExists(path: string): Promise<boolean>;
  deleteFolder(path: string): Promise<unknown>;
  checkAddonsFolderWritable(gameDir: string): Promise<{ writable: boolean; error?: { code?: string; message?: string } | null }>;
  fixAddonsFolderPermissions(gameDir: string): Promise<{ writable: boolean }>;
  // Keeps the batches whose Undo is still offered (decided in the extraction chain).
  purgeStaleUndo(addonsDir: string): Promise<unknown>;
  // Drops every batch of the folder (the page leaves it).
  purgeAllUndo(addonsDir: string): Promise<unknown>;
}

// The click that started an install, as the engine and the install animation read it.
export type InstallEvent = { preventDefault?(): void; stopPropagation?(): void; nativeEvent?: { isTrusted?: boolean } } | null;

export interface PageEngine {
  files: PageFiles;
  // What an Undo of a failed install's kept-aside previous version needs.
  keptAside: Pick<KeptAsideSeams, 'files' | 'registry' | 'runExclusive'>;
  slots: PageSlots;
  resolveAddonsFolder(gameDir: string): Promise<string>;
  scan(gamePath: string, options: ScanOptions): Promise<InstalledAddons>;
  installAddon(addon: CatalogAddon, event: InstallEvent, reinstall: boolean, skipNested: boolean, options: InstallOptions): Promise<boolean | undefined>;
  installRepoAddon(url: string, options: RepoInstallOptions): Promise<unknown>;
  updateRepoAddon(entry: CatalogAddon, options: RepoInstallOptions): Promise<void>;
  fingerprint(owner: string, repo: string, gitRef?: string | null): Promise<RepoFingerprint>;
  inspectRepo(owner: string, repo: string): Promise<RepoInspection>;
  fetchAddon(expansion: string, id: number | string): Promise<CatalogAddon>;
  cachedCatalog(expansion: string): CatalogAddon[] | null;
  fetchCatalog(expansion: string): Promise<CatalogAddon[]>;
  // The selection dialog's install of one candidate (placed like any install).
  installSelected(request: SelectionInstallRequest): Promise<InstalledAddons>;
}

// The page keeps known fingerprints only: a repository that could not be asked is asked again next time.
const pageFingerprint = new GitHubFingerprintCache(Date.now, 'values-only').wrap((owner: string, repo: string, gitRef?: string) => commands.github_fingerprint(owner, repo, gitRef) as Promise<RepoFingerprint>);

export function appPageEngine(): PageEngine {
  return {
    // Removals under AddOns wait their turn in the extraction chain.
    files: {
      fileExists: (path) => nativeBridge.fileExists(path),
      deleteFolder: (path) => runExclusive(() => nativeBridge.deleteFolder(path)),
      checkAddonsFolderWritable: (gameDir) => nativeBridge.checkAddonsFolderWritable(gameDir),
      fixAddonsFolderPermissions: (gameDir) => nativeBridge.fixAddonsFolderPermissions(gameDir),
      purgeStaleUndo: (addonsDir) => purgeStaleUndo({ files: nativeBridge, registry: undoRegistry, runExclusive }, addonsDir),
      purgeAllUndo: (addonsDir) => runExclusive(() => nativeBridge.purgeStaleAddonUndo(addonsDir, [])),
    },
    keptAside: { files: nativeBridge, registry: undoRegistry, runExclusive },
    slots: {
      acquire: (id, fields) => installQueue.acquireInstallSlot(id, fields),
      update: (id, patch) => installQueue.updateInstallSlot(id, patch),
      release: (id, detail) => installQueue.releaseInstallSlot(id, detail),
      get: (id) => installQueue.getInstallSlot(id),
      list: () => installQueue.listInstallSlots(),
    },
    resolveAddonsFolder,
    scan: (gamePath, options) => installedAddonScanner.scanInstalledAddons(gamePath, options),
    installAddon: (addon, event, reinstall, skipNested, options) => installAddon(addon, event, reinstall, skipNested, options) as Promise<boolean | undefined>,
    installRepoAddon,
    updateRepoAddon: (entry, options) => updateRepoAddon(entry, options),
    fingerprint: (owner, repo, gitRef) => pageFingerprint(owner, repo, gitRef ?? null),
    inspectRepo: (owner, repo) => commands.github_inspect_repo(owner, repo) as Promise<RepoInspection>,
    fetchAddon: fetchAddonById,
    cachedCatalog: (expansion) => getCachedFullCatalog(expansion) ?? null,
    fetchCatalog: fetchFullCatalog,
    installSelected: (request) => installSelectedAddon(request),
  };
}
