// Installs and updates of addons straight from a GitHub repository. Each install unpacks into a
// temporary folder of its own in the data folder, removed afterwards whatever happened; placing
// into AddOns runs in the extraction chain and replaces old folders without destroying them.
import { pathJoin } from '../../bridge/paths';
import { isPathInside, resolveAddonsFolder, stripExecutable } from '../addonsFolder';
import type { CatalogAddon, RepoFingerprint } from '../catalog/types';
import { isValidFolderName } from '../folderName';
import { repoIdentity, type RepoDownloadTarget } from '../github/GitHubRepoHelpers';
import { readTrackingFile } from '../tracking/trackingFileReader';
import { repoTrackingText, trackingFilePath, writeTrackingFile } from '../tracking/trackingFileWriter';
import { folderNamesOf } from './family';
import { foldersListedByOthers } from './identity';
import { removeRepositoryFiles } from './placement';
import { StagedReplace, findLockedFolder, lockedError } from './StagedReplace';
import { messageOf, translator, type InstallFiles, type ToastFn, type TranslateFn } from './types';
import type { UndoRegistry } from './undoRegistry';

export interface RepoInstallerDeps {
  files: InstallFiles;
  downloadZipball: (owner: string, repo: string, gitRef: string) => Promise<string>;
  resolveRepoTarget: (args: { url: string; gitRef?: string | null; expansion?: unknown }) => Promise<RepoDownloadTarget>;
  runExclusive: <T>(task: () => Promise<T>) => Promise<T>;
  undo: UndoRegistry;
  now?: () => number;
  random?: () => number;
}

export interface RepoInstallOptions {
  gameDir?: string | null;
  showToastMessage?: ToastFn;
  setDownloading?: (on: boolean) => void;
  setInstallingAddonId?: (id: unknown) => void;
  setInstallingAddonStep?: (step: string | null) => void;
  setProgress?: (percent: number) => void;
  t?: TranslateFn;
  startArtificialProgress?: () => void;
  stopArtificialProgress?: (finalValue: number) => void;
  fetchGitHubFingerprint?: (owner: string, repo: string, gitRef?: string | null) => Promise<RepoFingerprint>;
  installedAddons?: unknown;
  onConflict?: ((folders: string[], url: string) => unknown) | null;
  refreshAddonsData?: () => unknown;
  getAddonUniqueId?: (entry: unknown) => unknown;
  skipRefresh?: boolean;
  skipStateManagement?: boolean;
  replaceExistingFolders?: boolean;
  silent?: boolean;
  gitRef?: string | null;
  currentExpansion?: string | null;
  // Set by an update: the folders it may replace. Any other folder already in AddOns is a conflict
  // as at a first install, save a leftover of this same repository that no other addon lists.
  updating?: UpdatedFolders | null;
}

export interface UpdatedFolders {
  own: readonly string[];
  listedByOthers: ReadonlySet<string>;
}

export const REPO_TEMP_PREFIX = 'temp_repo_extract';

const log = (...args: unknown[]) => console.log('[Repo Install]', ...args);

function tocOrder(a: string, b: string): number {
  const blankA = /\s/.test(a);
  const blankB = /\s/.test(b);
  if (blankA !== blankB) return blankA ? 1 : -1;
  if (a.startsWith(`${b}-`)) return -1;
  if (b.startsWith(`${a}-`)) return 1;
  if (a.length !== b.length) return a.length - b.length;
  return a.localeCompare(b);
}

// An addon folder of a repository archive and where it was found, relative to the archive's root
// ("" when the root itself is the addon).
export interface RepoAddonFolder {
  name: string;
  path: string;
}

// The folders of a repository archive that are addons, with where each was found: the root's own
// .toc files, then sub-folders holding their own .toc, searched two levels deep. A root that is
// itself an addon owns everything below its folders (embedded libraries bring .toc files of their
// own), so only its direct sub-folders can be addons beside it.
export async function locateRepoAddonFolders(files: InstallFiles, folder: string, limit = 2, level = 0, at = ''): Promise<RepoAddonFolder[]> {
  const { files: names, directories } = await files.readDirAndFiles(folder);
  const found: RepoAddonFolder[] = [];
  const take = (name: string, path: string) => {
    if (isValidFolderName(name) && !found.some((f) => f.name === name)) found.push({ name, path });
  };
  if (level === 0) {
    const tocs = names.filter((n) => n.endsWith('.toc')).map((n) => n.slice(0, -4));
    if (tocs.length > 1 && directories.length === 0) take([...tocs].sort(tocOrder)[0]!, at);
    else for (const toc of tocs) take(toc, at);
  }
  const depth = level === 0 && found.length > 0 ? Math.min(limit, 1) : limit;
  if (level >= depth) return found;
  for (const dir of directories) {
    if (!isValidFolderName(dir)) continue;
    const path = at ? `${at}/${dir}` : dir;
    const inner = await files.readDirAndFiles(pathJoin(folder, dir));
    if (inner.files.includes(`${dir}.toc`)) take(dir, path);
    else if (level + 1 < depth) for (const f of await locateRepoAddonFolders(files, pathJoin(folder, dir), limit, level + 1, path)) take(f.name, f.path);
  }
  return found;
}

export async function detectRepoAddonFolders(files: InstallFiles, folder: string, limit = 2, level = 0): Promise<string[]> {
  return (await locateRepoAddonFolders(files, folder, limit, level)).map((f) => f.name);
}

// Each addon folder is copied from where it was found; a root that is itself the addon gives its
// files and, whole, every folder that is not an addon of its own. Nothing is made for an addon whose
// files are not there: the caller counts what was placed.
export async function placeRepoFolders(files: InstallFiles, root: string, addonsDir: string, found: readonly RepoAddonFolder[]): Promise<void> {
  const listing = await files.readDirAndFiles(root);
  const ownAddons = new Set(found.flatMap((f) => [f.name, f.path]));
  for (const { name, path } of found) {
    if (!isValidFolderName(name) || (path && !path.split('/').every(isValidFolderName))) continue;
    const target = pathJoin(addonsDir, name);
    if (await files.fileExists(target)) await files.deleteFolder(target);
    const source = path || (listing.directories.includes(name) ? name : '');
    if (source) {
      await files.copyFolder(pathJoin(root, ...source.split('/')), target);
      await files.deleteFolder(pathJoin(root, ...source.split('/')));
      continue;
    }
    if (!listing.files.includes(`${name}.toc`)) continue;
    await files.createFolder(target);
    for (const file of listing.files) {
      if (file.endsWith('.toc') && file !== `${name}.toc`) continue;
      if (!isValidFolderName(file)) continue;
      await files.overwriteFile(pathJoin(target, file), await files.readBinaryFile(pathJoin(root, file)));
    }
    for (const dir of listing.directories) {
      if (ownAddons.has(dir) || !isValidFolderName(dir)) continue;
      await files.copyFolder(pathJoin(root, dir), pathJoin(target, dir));
    }
  }
}

export class RepoInstaller {
  private readonly now: () => number;
  private readonly random: () => number;

  constructor(private readonly deps: RepoInstallerDeps) {
    this.now = deps.now ?? Date.now;
    this.random = deps.random ?? Math.random;
  }

  async installRepoAddon(url: string, options: RepoInstallOptions = {}): Promise<void> {
    const o = options;
    const tr = translator(o.t);
    const toast: ToastFn = o.silent ? () => undefined : (o.showToastMessage ?? (() => undefined));
    const { files } = this.deps;
    const step = (key: string, english: string) => o.setInstallingAddonStep?.(tr(`addons.installationSteps.${key}`, english));
    if (!o.gameDir) {
      toast(tr('toasts.gameDirectoryNotConfigured', 'Your game directory is not configured for this expansion.'), 'danger');
      throw new Error('Game directory not configured');
    }
    let tempDir: string | null = null;
    let archive: string | null = null;
    try {
      if (!o.skipStateManagement) {
        o.setDownloading?.(true);
        o.setInstallingAddonId?.(0);
      }
      step('connectingToRepository', 'Connecting to repository...');
      o.setProgress?.(0);
      toast(tr('toasts.githubDownloadMayTakeLonger', 'GitHub downloads may take longer to start.'), 'info');

      const target = await this.deps.resolveRepoTarget({ url, gitRef: o.gitRef ?? null, expansion: o.currentExpansion ?? null });
      step('downloadingRepository', 'Downloading repository...');
      o.startArtificialProgress?.();
      archive = await this.deps.downloadZipball(target.owner, target.repo, target.gitRef);
      o.stopArtificialProgress?.(100);
      o.setProgress?.(100);
      step('extractingFiles', 'Extracting files...');

      tempDir = pathJoin(files.getUserDataPath(), `${REPO_TEMP_PREFIX}-${this.now()}-${Math.floor(this.random() * 1e9).toString(36)}`);
      await files.createFolder(tempDir);
      await files.extractZip(archive, tempDir);
      const top = (await files.readDirAndFiles(tempDir)).directories;
      if (top.length === 0) throw new Error('Repository extraction failed - no files found');
      const root = pathJoin(tempDir, top[0]!);

      step('detectingAddonFolders', 'Detecting addon folders...');
      const found = await locateRepoAddonFolders(files, root);
      const names = found.map((f) => f.name);
      if (names.length === 0) throw new Error('No addon folders found in repository.');

      const gameDir = stripExecutable(o.gameDir);
      const addonsDir = await resolveAddonsFolder(files, gameDir);
      if (!isPathInside(addonsDir, gameDir)) {
        toast(tr('toasts.invalidGameDirectory', 'Invalid game directory.'), 'danger');
        throw new Error('Invalid game directory.');
      }
      await files.createFolder(addonsDir);

      let fingerprint: string | null = null;
      if (o.fetchGitHubFingerprint) {
        try {
          const answer = await o.fetchGitHubFingerprint(target.owner, target.repo, target.gitRef);
          if (answer?.value) fingerprint = answer.value;
        } catch (error) {
          console.warn('Failed to fetch GitHub fingerprint:', error);
        }
      }
      const writeTracking = async () => {
        step('finalizingInstallation', 'Finalizing installation...');
        for (const name of names) {
          const path = trackingFilePath(addonsDir, name);
          if (!path || !(await files.fileExists(pathJoin(addonsDir, name, `${name}.toc`)))) continue;
          await writeTrackingFile(files, path, repoTrackingText({ folders: names, repoUrl: url, repoName: target.repo, gitRef: target.gitRef, gitFingerprint: fingerprint }));
        }
      };
      // The handler may wait on the user, so it is called after the chain is released.
      const refused = await this.deps.runExclusive(async () => {
        const present = new Set(await files.readDir(addonsDir));
        const conflicts = names.filter((n) => present.has(n));
        const inTheWay = o.replaceExistingFolders ? await this.foreignFolders(addonsDir, url, conflicts, o.updating) : conflicts;
        if (inTheWay.length > 0) return inTheWay;
        await this.placeReplacing(addonsDir, root, found, conflicts, o, step, writeTracking);
        return null;
      });
      if (refused) {
        log('Folders already in AddOns:', refused);
        if (!o.onConflict) throw new Error(`Folder conflict detected: ${refused.join(', ')}`);
        await o.onConflict(refused, url);
        return;
      }

      o.setProgress?.(100);
      toast(tr('toasts.addonInstalledFromRepository', 'Installed {{repoName}} from its repository.', { repoName: target.repo }), 'success');
      if (!o.skipRefresh) await o.refreshAddonsData?.();
    } catch (error) {
      console.error('Repo install error:', error);
      throw error;
    } finally {
      if (tempDir) await files.deleteFolder(tempDir).catch((error: unknown) => console.warn('[Repo Install] Could not remove', tempDir, error));
      if (archive) await files.deleteFolder(archive).catch((error: unknown) => console.warn('[Repo Install] Could not remove', archive, error));
      if (!o.skipStateManagement) {
        o.setDownloading?.(false);
        o.setInstallingAddonId?.(null);
        o.setInstallingAddonStep?.(null);
        o.setProgress?.(0);
      }
    }
  }

  // The folders in the way that an update may not take: not its own, and either listed by another
  // installed addon or not a leftover of this repository (a folder the user put there).
  private async foreignFolders(addonsDir: string, url: string, conflicts: string[], updating: UpdatedFolders | null | undefined): Promise<string[]> {
    if (!updating) return [];
    const own = new Set(updating.own);
    const refused: string[] = [];
    for (const name of conflicts) {
      if (own.has(name)) continue;
      if (updating.listedByOthers.has(name) || !(await this.isLeftoverOf(addonsDir, name, url))) refused.push(name);
    }
    return refused;
  }

  // A folder an earlier branch of the same repository placed and a later one no longer ships.
  private async isLeftoverOf(addonsDir: string, name: string, url: string): Promise<boolean> {
    const path = trackingFilePath(addonsDir, name);
    const wanted = repoIdentity(url);
    if (!path || !wanted) return false;
    try {
      const info = readTrackingFile(await this.deps.files.readFile(path));
      return info.repoImport && repoIdentity(info.repoUrl) === wanted;
    } catch {
      return false;
    }
  }

  // In the extraction chain: conflicting folders go aside (not deleted) and come back on failure.
  private async placeReplacing(
    addonsDir: string,
    root: string,
    found: RepoAddonFolder[],
    conflicts: string[],
    o: RepoInstallOptions,
    step: (key: string, english: string) => void,
    writeTracking: () => Promise<void>,
  ): Promise<void> {
    const { files } = this.deps;
    const replace = new StagedReplace(files, addonsDir, this.deps.undo);
    try {
      if (conflicts.length > 0) {
        step('removingOldVersion', 'Removing old version...');
        const locked = await findLockedFolder(files, addonsDir, conflicts);
        if (locked) throw lockedError(locked);
        await replace.stage(conflicts);
      }
      const names = found.map((f) => f.name);
      // Every name is absent now (conflicts went aside), so each one placed is this attempt's.
      for (const name of names) replace.recordCreated(name);
      step('installingAddon', 'Installing addon...');
      await placeRepoFolders(files, root, addonsDir, found);
      // An addon counts as placed with its own .toc in its folder, never as an empty folder.
      const placed: string[] = [];
      for (const name of names) if (await files.fileExists(pathJoin(addonsDir, name, `${name}.toc`))) placed.push(name);
      if (placed.length < names.length) {
        log('Missing folders after placing:', names.filter((n) => !placed.includes(n)));
        (o.silent ? () => undefined : (o.showToastMessage ?? (() => undefined)))('Failed to install any addon folders.', 'danger');
        throw new Error(`Failed to install any addon folders. Expected ${names.length} folders but installed ${placed.length}.`);
      }
      step('cleaningUp', 'Cleaning up...');
      await removeRepositoryFiles(files, addonsDir);
      await writeTracking();
    } catch (error) {
      await replace.rollback(error);
      throw error;
    }
    await replace.commit();
  }

  async updateRepoAddon(entry: Record<string, unknown> & { custom_fields?: Record<string, unknown> }, options: RepoInstallOptions = {}): Promise<void> {
    const o = options;
    const tr = translator(o.t);
    const toast: ToastFn = o.silent ? () => undefined : (o.showToastMessage ?? (() => undefined));
    if (!o.gameDir) {
      toast(tr('toasts.gameDirectoryNotConfigured', 'Your game directory is not configured for this expansion.'), 'danger');
      throw new Error('Game directory not configured');
    }
    try {
      const fields = entry.custom_fields ?? {};
      const url = [fields['website_link'], entry['repo_url']].find((v) => typeof v === 'string' && v) as string | undefined;
      if (!url || !url.toLowerCase().includes('github.com')) throw new Error('Repository URL not found for this addon');
      const ownFolders = folderNamesOf(entry);
      if (ownFolders.length === 0) throw new Error('No folders found for this addon');
      const id = o.getAddonUniqueId?.(entry) ?? entry['id'] ?? 0;
      o.setDownloading?.(true);
      o.setInstallingAddonId?.(id);
      o.setInstallingAddonStep?.(tr('addons.installationSteps.preparingUpdate', 'Preparing update...'));
      o.setProgress?.(0);
      o.startArtificialProgress?.();
      toast(tr('toasts.githubDownloadMayTakeLonger', 'GitHub downloads may take longer to start.'), 'info');
      const gameDir = stripExecutable(o.gameDir);
      if (!isPathInside(await resolveAddonsFolder(this.deps.files, gameDir), gameDir)) throw new Error('Invalid game directory.');
      const gitRef = [o.gitRef, entry['localGitRef'], fields['git_ref']].find((v) => typeof v === 'string' && v) as string | undefined;
      // The entry is a repository install whatever marks it carries: known by its main folder.
      const self = { ...entry, repoImport: true } as unknown as CatalogAddon;
      const installed = (o.installedAddons ?? {}) as Record<string, CatalogAddon>;
      await this.installRepoAddon(url, {
        ...o,
        skipRefresh: true,
        onConflict: null,
        replaceExistingFolders: true,
        updating: { own: ownFolders, listedByOthers: foldersListedByOthers(installed, [self]) },
        skipStateManagement: true,
        gitRef: gitRef ?? null,
      });
      if (!o.skipRefresh) await o.refreshAddonsData?.();
      toast(tr('toasts.addonUpdatedSuccessfully', 'Addon updated successfully.'), 'success');
    } catch (error) {
      console.error('Repo update error:', messageOf(error), error);
      throw error;
    } finally {
      o.stopArtificialProgress?.(0);
      o.setDownloading?.(false);
      o.setInstallingAddonId?.(null);
      o.setInstallingAddonStep?.(null);
      o.setProgress?.(0);
    }
  }
}
