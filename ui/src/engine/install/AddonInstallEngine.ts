// Install, update and reinstall of backend-catalogue addons. The new archive is downloaded and
// checked first; the old folders are moved aside, not deleted, and come back if placing fails.
import { pathJoin } from '../../bridge/paths';
import { isPathInside, stripExecutable, resolveAddonsFolder } from '../addonsFolder';
import { archiveFileName, folderPairs, type CatalogAddon, type RepoFingerprint } from '../catalog/types';
import { normalizeCatalogAddon } from '../catalog/records';
import type { DownloadsController } from '../downloads/DownloadsStore';
import { archiveDownloadPercent } from '../downloads/downloadFormat';
import type { DownloadProgressHub } from '../downloads/progressEvents';
import { isValidFolderName, validFolderNames } from '../folderName';
import { parseGitHubUrl, type RepoDownloadTarget } from '../github/GitHubRepoHelpers';
import { engineTrackingText, trackingFilePath, writeTrackingFile } from '../tracking/trackingFileWriter';
import { CreepingProgress } from './creepingProgress';
import { familyRoot, folderNamesOf, installedEntryOf, parseSerializedPHPArray, variationIds, type InstalledMap } from './family';
import { sameInstalledAddon } from './identity';
import { keptAsideOf, keptAsideToast } from './keptAside';
import { UNDO_TOAST_MS } from './undoableDelete';
import { removeDownloadedArchive, storedArchiveName } from './fileNames';
import { placeAndCheck, type FolderList, type PlacementContext } from './placement';
import { StagedReplace, findLockedFolder, lockedError } from './StagedReplace';
import { codeOf, codedError, failureText, messageOf, translator, type InstallFiles, type ToastFn, type TranslateFn } from './types';
import type { UndoRegistry } from './undoRegistry';
import { compareVersions } from './versions';

export interface HttpClient {
  get(url: string, config?: Record<string, unknown>): Promise<{ data: unknown }>;
  post(url: string, body?: unknown, config?: Record<string, unknown>): Promise<unknown>;
}

export interface InstallEngineDeps {
  files: InstallFiles;
  http: HttpClient;
  getBackendUrl: () => Promise<string> | string;
  downloadZipball: (owner: string, repo: string, gitRef: string) => Promise<string>;
  resolveRepoTarget: (args: { url: string; gitRef?: string | null; expansion?: unknown }) => Promise<RepoDownloadTarget>;
  runExclusive: <T>(task: () => Promise<T>) => Promise<T>;
  installSlotCount: () => number;
  undo: UndoRegistry;
  // Byte progress of native archive downloads; without it a download reports nothing until done.
  progress?: Pick<DownloadProgressHub, 'follow'>;
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
  mediaBaseUrl?: string;
}

export interface DeleteModalData {
  addon: unknown;
  newAddon?: CatalogAddon;
  parents: unknown[];
  children: unknown[];
  isInstallation?: boolean;
}

export interface InstallOptions {
  gameDir?: string | null;
  currentExpansion?: string | null;
  serverId?: string | null;
  serverName?: string | null;
  installedAddons?: InstalledMap;
  allAddons?: CatalogAddon[];
  semverCompare?: (a: unknown, b: unknown) => number;
  normalizeTitle?: (text: string) => string;
  parseSerializedPHPArray?: (value: unknown) => unknown[];
  findChildAddons?: (addon: CatalogAddon, installed: InstalledMap) => CatalogAddon[];
  findParentAddons?: (addon: CatalogAddon, installed: InstalledMap) => CatalogAddon[];
  fetchGitHubFingerprint?: (owner: string, repo: string, gitRef?: string | null) => Promise<RepoFingerprint>;
  showToastMessage?: ToastFn;
  setDownloading?: (on: boolean) => void;
  setInstallingAddonId?: (id: unknown) => void;
  setInstallingAddonStep?: (step: string | null) => void;
  setProgress?: (percent: number) => void;
  setShowDeleteModal?: (show: boolean) => void;
  setDeleteModalData?: (data: DeleteModalData) => void;
  setShowModal?: (show: boolean) => void;
  downloadsContext?: DownloadsController | null;
  queuedAddons?: unknown[];
  skipRefresh?: boolean;
  refreshAddonsData?: () => unknown;
  onPermissionError?: ((error: unknown) => void) | null;
  t?: TranslateFn;
  silent?: boolean;
  localGitRef?: string | null;
  // Folders of another install this one takes over (a repository install being overwritten): they
  // go aside with the old version in the extraction chain and come back when the install fails.
  replaceFolders?: readonly string[];
}

interface TrackingPlan {
  mainPath: string;
  mainExists: boolean;
  trackingPath: string;
  trackingExists: boolean;
  text: string;
  // The version the main folder's .toc gets; null when it has no .toc.
  tocVersionNext: string | null;
}

type Addon = CatalogAddon & { type?: string; post_type?: string; featured_media?: number | string; localGitRef?: string | null };

const STALE_ARCHIVE_MS = 900_000;
const ARCHIVE_MISSING = 'Downloaded addon archive is missing. Please try installing again.';
const GITHUB_HOST = 'github.com';

const realSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function couldNotInstall(tr: ReturnType<typeof translator>, error: string): string {
  return tr('toasts.addonCouldNotBeInstalled', "The addon couldn't be installed: {{error}}", { error });
}

function titleText(addon: Addon): string {
  const t = addon.title;
  if (typeof t === 'string' && t) return t;
  if (t && typeof t === 'object' && typeof t.rendered === 'string' && t.rendered) return t.rendered;
  return 'Unknown Addon';
}

function isPermissionFailure(error: unknown): boolean {
  const text = messageOf(error).toLowerCase();
  return codeOf(error) === 'EPERM' || text.includes('eperm') || text.includes('operation not permitted') || text.includes('permission denied');
}

function isMissingFailure(error: unknown): boolean {
  const text = messageOf(error).toLowerCase();
  return codeOf(error) === 'ENOENT' || text.includes('enoent') || text.includes('no such file or directory');
}

export class AddonInstallEngine {
  private readonly now: () => number;
  private readonly sleep: (ms: number) => Promise<void>;

  constructor(private readonly deps: InstallEngineDeps) {
    this.now = deps.now ?? Date.now;
    this.sleep = deps.sleep ?? realSleep;
  }

  removeDownloadedArchive(path: string | null | undefined): Promise<void> {
    return removeDownloadedArchive(this.deps.files, path);
  }

  async countAddonDownload(addonId: unknown, postType: unknown): Promise<void> {
    if (!addonId || !postType) return;
    try {
      const base = String(await this.deps.getBackendUrl()).replace(/\/+$/, '');
      const body = new URLSearchParams({ action: 'increment_addon_download', addon_id: String(addonId), post_type: String(postType) });
      await this.deps.http.post(`${base}/wp-admin/admin-ajax.php`, body.toString(), {
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      });
    } catch {
      // The counter is best effort.
    }
  }

  async cleanStaleArchives(): Promise<void> {
    const { files } = this.deps;
    try {
      const dataDir = files.getUserDataPath();
      if (!dataDir) return;
      const { files: names } = await files.readDirAndFiles(dataDir);
      const stale = names.filter((n) => n.toLowerCase().endsWith('.zip') && !n.toLowerCase().startsWith('kestrova-setup-'));
      await Promise.all(
        stale.map(async (name) => {
          const path = pathJoin(dataDir, name);
          try {
            const mtime = await files.getFileMtimeMs(path);
            if (typeof mtime === 'number' && this.now() - mtime >= STALE_ARCHIVE_MS) await files.deleteFolder(path);
          } catch (error) {
            if (codeOf(error) !== 'ENOENT') console.warn('Failed to remove stale zip', name, error);
          }
        }),
      );
    } catch (error) {
      console.error('Error cleaning stale addon zips:', error);
    }
  }

  async installAddon(
    addon: Addon,
    event?: { preventDefault?: () => void; stopPropagation?: () => void } | null,
    reinstall = false,
    skipCheck = false,
    options: InstallOptions = {},
  ): Promise<true | undefined> {
    event?.preventDefault?.();
    event?.stopPropagation?.();
    const o = options;
    const tr = translator(o.t);
    const toast: ToastFn = o.silent ? () => undefined : (o.showToastMessage ?? (() => undefined));
    const skipNested = skipCheck || reinstall;
    const normalizeTitle = o.normalizeTitle ?? ((text: string) => text.trim());
    const fields = addon.custom_fields ?? {};

    o.setShowDeleteModal?.(false);
    o.setDeleteModalData?.({ addon: null, parents: [], children: [] });

    const stopEarly = (toastText: string, thrown: string): undefined => {
      toast(toastText, 'danger');
      if (o.silent) throw new Error(thrown);
      return undefined;
    };
    if (!o.gameDir) return stopEarly(tr('toasts.gameDirectoryNotConfigured', 'Your game directory is not configured for this expansion.'), 'Game directory is not configured for this expansion.');
    if (!fields.file) return stopEarly(tr('toasts.sourceUrlNotFound', "The source URL for this addon couldn't be found."), 'Addon source URL not found.');

    const { files } = this.deps;
    const gameDir = stripExecutable(o.gameDir);
    const addonsDir = await resolveAddonsFolder(files, gameDir);
    if (!isPathInside(addonsDir, gameDir)) return stopEarly(tr('toasts.invalidGameDirectory', 'Invalid game directory.'), 'Invalid game directory.');
    try {
      await files.createFolder(addonsDir);
    } catch (error) {
      toast(couldNotInstall(tr, messageOf(error) || 'Could not create AddOns folder.'), 'danger');
      if (o.silent) throw error;
      return undefined;
    }

    const startedAt = this.now();
    const downloadId = `addon-${addon.id}-${startedAt}`;
    const title = normalizeTitle(String(fields.title_toc || titleText(addon)));
    const downloads = o.downloadsContext ?? null;
    const progress = new CreepingProgress((p) => {
      o.setProgress?.(p);
      downloads?.updateDownload(downloadId, { progress: p });
    });
    // One step text for the card and the downloads list: every step goes to both.
    const step = (text: string) => {
      o.setInstallingAddonStep?.(text);
      downloads?.updateDownload(downloadId, { step: text });
    };
    let archivePath: string | null = null;

    try {
      // Only archives 15 minutes old go, never this install's fresh one: the sweep runs beside the download.
      const staleSweep = this.deps.installSlotCount() <= 1 ? this.cleanStaleArchives() : Promise.resolve();

      const pleaseWait = tr('addons.installationSteps.pleaseWait', 'Please wait...');
      o.setDownloading?.(true);
      o.setInstallingAddonId?.(addon.id);
      step(pleaseWait);
      downloads?.addDownload(downloadId, {
        type: 'addon',
        name: titleText(addon),
        image: await this.imageOf(addon),
        serverName: o.serverName || o.currentExpansion || tr('common.unknown', 'Unknown'),
        status: 'downloading',
        progress: 0,
        step: pleaseWait,
        downloadedBytes: 0,
        totalBytes: 0,
        startTime: startedAt,
      });

      const websiteLink = typeof fields.website_link === 'string' ? fields.website_link : '';
      const fromGitHub = websiteLink.toLowerCase().includes(GITHUB_HOST);
      if (fromGitHub) toast(tr('toasts.githubDownloadMayTakeLonger', 'GitHub downloads may take longer to start.'), 'info');

      const main = await this.mainAddonOf(addon, o);
      const parse = o.parseSerializedPHPArray ?? parseSerializedPHPArray;
      const variations = variationIds(main, parse);
      const installed = o.installedAddons ?? {};
      const allAddons = o.allAddons ?? [];

      if (!skipNested) {
        const nested = this.nestedChildren(main, variations, installed, allAddons, o);
        if (nested.length > 0) {
          downloads?.removeDownload(downloadId);
          const current = [main.id, ...variations].map((id) => installedEntryOf(installed, id)).find(Boolean) ?? null;
          o.setDeleteModalData?.({ addon: current, newAddon: main, parents: [], children: nested, isInstallation: true });
          o.setShowDeleteModal?.(true);
          o.setShowModal?.(false);
          return undefined;
        }
      }

      step(pleaseWait);
      const download = await this.downloadArchive(addon, o, downloadId, websiteLink, fromGitHub, progress);
      await staleSweep;
      archivePath = download.path;
      if (!archivePath || !(await files.fileExists(archivePath))) throw codedError(ARCHIVE_MISSING, 'ENOENT');

      // Catalogue data decides the names; a list without a valid main folder stops before any change.
      const pairs = folderPairs(addon).filter((p) => isValidFolderName(p.name));
      const mainFolder = pairs.find((p) => p.main)?.name;
      if (!mainFolder) {
        toast(tr('toasts.mainFolderNotFound', 'Main folder not found for "{{addonTitle}}"', { addonTitle: title }), 'danger');
        throw new Error('Missing mainFolder in custom_fields.folder_list');
      }
      const folderList: FolderList = pairs.map((p) => [p.name, p.main ? '1' : '0'] as const);

      step(tr('addons.installationSteps.removingOldVersion', 'Removing old version...'));
      const takenOver = (o.replaceFolders ?? []).filter((f) => isValidFolderName(f) && isPathInside(pathJoin(addonsDir, f), addonsDir));
      const oldFolders = [...new Set([...this.foldersToReplace(main, variations, installed, allAddons, addonsDir, toast, tr), ...takenOver])];
      const locked = await findLockedFolder(files, addonsDir, oldFolders);
      if (locked) throw lockedError(locked);

      const ctx = { addon, o, addonsDir, archivePath, folderList, mainFolder, oldFolders, websiteLink, fromGitHub, downloadId, tr, step, fingerprint: download.fingerprint, gitRef: download.gitRef };
      await this.deps.runExclusive(() => this.extractAndPlace(ctx));

      const cleaning = tr('addons.installationSteps.cleaningUp', 'Cleaning up...');
      step(cleaning);
      downloads?.updateDownload(downloadId, { status: 'installing', progress: 95 });
      await this.removeDownloadedArchive(archivePath);
      void this.countAddonDownload(addon.id, addon.type);

      const queued = Array.isArray(o.queuedAddons) && o.queuedAddons.length > 0;
      if (!queued && !o.skipRefresh && typeof o.refreshAddonsData === 'function') await o.refreshAddonsData();
      if (!queued) toast(reinstall ? tr('toasts.addonReinstalled', 'Your addon was reinstalled!') : tr('toasts.addonInstalled', 'Your addon was installed!'), 'success');

      downloads?.updateDownload(downloadId, { status: 'completed', step: 'Installation complete', progress: 100 });
      setTimeout(() => (downloads?.completeDownload ? downloads.completeDownload(downloadId) : downloads?.removeDownload(downloadId)), 600);
      return true;
    } catch (error) {
      console.error('Error installing addon:', error);
      // The entry ends as failed either way; the permission dialog only replaces the toast.
      const message = failureText(error, tr);
      downloads?.updateDownload(downloadId, { status: 'error', step: `Error: ${message}` });
      setTimeout(() => downloads?.removeDownload(downloadId), 5000);
      const kept = keptAsideOf(error);
      const permissionDialog = isPermissionFailure(error) && !!o.onPermissionError;
      if (permissionDialog) o.onPermissionError!(error);
      // The permission dialog stands for the toast, unless the toast must say where the old version waits.
      if (!permissionDialog || kept) {
        const shown = isMissingFailure(error) ? tr('toasts.requiredFileMissing', 'A required file or folder was missing. Please try installing again.') : message;
        const text = couldNotInstall(tr, shown);
        if (!kept) toast(text, 'danger');
        else {
          const seams = { files: this.deps.files, registry: this.deps.undo, runExclusive: this.deps.runExclusive, showToastMessage: toast, rescan: o.refreshAddonsData, t: o.t };
          toast(...keptAsideToast(seams, kept, text, UNDO_TOAST_MS));
        }
      }
      if (o.silent) throw error;
      return undefined;
    } finally {
      if (archivePath) {
        try {
          await this.removeDownloadedArchive(archivePath);
        } catch (error) {
          console.error('Error cleaning up addon download in finally:', error);
        }
      }
      o.setDownloading?.(false);
      o.setInstallingAddonId?.(null);
      o.setInstallingAddonStep?.(null);
      o.setProgress?.(0);
      // Stops the timer only: a finished entry keeps its 100 %.
      progress.stop(null);
    }
  }

  private async imageOf(addon: Addon): Promise<string> {
    if (addon.featured_image) return addon.featured_image;
    if (addon.featured_media) {
      const base = this.deps.mediaBaseUrl ?? String(await Promise.resolve(this.deps.getBackendUrl()).catch(() => ''));
      if (base) return `${base.replace(/\/+$/, '')}/wp-json/wp/v2/media/${addon.featured_media}`;
    }
    return 'public/default-image.jpg';
  }

  private async mainAddonOf(addon: Addon, o: InstallOptions): Promise<Addon> {
    const variation = addon.custom_fields?.variation;
    if (variation === undefined || variation === null || variation === '' || String(variation) === '0') return addon;
    const id = Number.parseInt(String(variation), 10);
    const known = (o.allAddons ?? []).find((a) => a.id === id);
    if (known) return known;
    try {
      const base = String(await this.deps.getBackendUrl()).replace(/\/+$/, '');
      const answer = await this.deps.http.get(`${base}/wp-json/wp/v2/${o.currentExpansion}-addons/${id}`);
      const main = normalizeCatalogAddon(answer?.data);
      if (main) return main as Addon;
    } catch {
      // Falls through to a standalone install.
    }
    console.warn('[Kestrova] Could not fetch main addon for variation', id, '; installing as standalone.');
    return addon;
  }

  private nestedChildren(main: Addon, variations: number[], installed: InstalledMap, allAddons: CatalogAddon[], o: InstallOptions): CatalogAddon[] {
    if (!o.findChildAddons || !o.findParentAddons) return [];
    const subjects = [main, ...variations.map((id) => allAddons.find((a) => a.id === id)).filter((a): a is CatalogAddon => !!a)];
    const out: CatalogAddon[] = [];
    for (const x of subjects) {
      for (const child of o.findChildAddons(x, installed)) {
        if (o.findParentAddons(child, installed).some((p) => p.id === x.id) && !out.some((c) => sameInstalledAddon(c, child))) out.push(child);
      }
    }
    return out;
  }

  // The installed folders of the addon's family that the new version replaces; shared folders stay.
  private foldersToReplace(
    main: Addon,
    variations: number[],
    installed: InstalledMap,
    allAddons: CatalogAddon[],
    addonsDir: string,
    toast: ToastFn,
    tr: ReturnType<typeof translator>,
  ): string[] {
    const family = familyRoot(main.id, allAddons);
    const entries = Object.values(installed);
    const out = new Set<string>();
    for (const id of [main.id, ...variations]) {
      const entry = installedEntryOf(installed, id);
      if (!entry) continue;
      for (const folder of folderNamesOf(entry)) {
        const listers = entries.filter((e) => folderNamesOf(e).includes(folder));
        if (!listers.some((e) => familyRoot(Number(e.id), allAddons) === family)) continue;
        if (!isValidFolderName(folder) || !isPathInside(pathJoin(addonsDir, folder), addonsDir)) {
          console.warn('Attempted path traversal attack detected:', folder);
          toast(tr('toasts.invalidFolderPath', 'Invalid folder path.'), 'danger');
          continue;
        }
        if (listers.some((e) => Number(e.id) !== Number(entry.id))) continue;
        out.add(folder);
      }
    }
    return [...out];
  }

  private async downloadArchive(
    addon: Addon,
    o: InstallOptions,
    downloadId: string,
    websiteLink: string,
    fromGitHub: boolean,
    progress: CreepingProgress,
  ): Promise<{ path: string | null; fingerprint: string | null; gitRef: string | null }> {
    const fields = addon.custom_fields ?? {};
    let gitRef: string | null = null;
    let fingerprint: string | null = null;
    if (fromGitHub) {
      try {
        const target = await this.deps.resolveRepoTarget({
          url: websiteLink,
          gitRef: o.localGitRef || addon.localGitRef || (typeof fields.git_ref === 'string' ? fields.git_ref : null) || null,
          expansion: o.currentExpansion,
        });
        gitRef = target.gitRef;
        progress.start();
        const path = await this.deps.downloadZipball(target.owner, target.repo, target.gitRef);
        progress.stop(100);
        if (o.fetchGitHubFingerprint) {
          try {
            const answer = await o.fetchGitHubFingerprint(target.owner, target.repo, target.gitRef);
            if (answer?.value) fingerprint = answer.value;
          } catch (error) {
            console.warn('Failed to fetch GitHub fingerprint:', error);
          }
        }
        return { path, fingerprint, gitRef };
      } catch (error) {
        progress.stop(null);
        console.warn('[Kestrova] GitHub download failed, using the backend file:', error);
      }
    }
    // The native side streams the archive to disk (HTTPS, allowed hosts, "PK" check) and reports
    // its bytes as they arrive: no copy of the archive crosses the channel.
    const url = String(fields.file);
    const report = (loaded: number, total: number) => {
      const percent = archiveDownloadPercent(loaded, total);
      o.setProgress?.(percent);
      if (!fromGitHub) o.downloadsContext?.updateDownload(downloadId, { progress: percent, downloadedBytes: loaded, totalBytes: total });
    };
    let last = { loaded: 0, total: 0 };
    const download = () => this.deps.files.downloadZipFromUrl(url, storedArchiveName(addon.id, this.now(), url), downloadId);
    const hub = this.deps.progress;
    const onBytes = (e: { loaded: number; total: number }) => {
      last = e;
      report(e.loaded, e.total);
    };
    const path = hub ? await hub.follow(downloadId, onBytes, download, '[AddonInstall]') : await download();
    // Once the body has ended its size is known, announced or not; a full bar is not sent twice
    // (each 100 % repaints the page at once).
    if (last.loaded > 0 && last.total !== last.loaded) report(last.loaded, last.loaded);
    return { path, fingerprint, gitRef };
  }

  // Runs inside the extraction chain: no other install lists or changes AddOns meanwhile.
  private async extractAndPlace(c: {
    addon: Addon;
    o: InstallOptions;
    addonsDir: string;
    archivePath: string;
    folderList: FolderList;
    mainFolder: string;
    oldFolders: string[];
    websiteLink: string;
    fromGitHub: boolean;
    downloadId: string;
    tr: ReturnType<typeof translator>;
    step: (text: string) => void;
    fingerprint: string | null;
    gitRef: string | null;
  }): Promise<void> {
    const { files } = this.deps;
    const { addonsDir, o } = c;
    const replace = new StagedReplace(files, addonsDir, this.deps.undo);
    try {
      // Independent looks and the folder's creation go together: each is a round trip through the
      // page. The archive is checked before anything is moved aside.
      const [, wasDisabled, archiveThere] = await Promise.all([
        files.createFolder(addonsDir),
        this.updatesDisabledIn(c.addonsDir, c.mainFolder),
        files.fileExists(c.archivePath),
      ]);
      if (!archiveThere) throw codedError(ARCHIVE_MISSING, 'ENOENT');
      const aside = [...c.oldFolders];
      if (c.fromGitHub) aside.push(...(await this.wrapperLeftovers(addonsDir, c.websiteLink)));
      await replace.stage(aside);

      const extracting = c.tr('addons.installationSteps.extractingFiles', 'Extracting files...');
      c.step(extracting);
      o.downloadsContext?.updateDownload(c.downloadId, { status: 'installing', progress: 70 });
      const listing = await replace.extract(c.archivePath);
      const before = new Set(listing.directories);
      const beforeFiles = new Set(listing.files);
      c.step(extracting);

      const ctx: PlacementContext = { files, addonsDir, replace, placed: replace.created };
      const mainFolder = await placeAndCheck(ctx, { mainFolder: c.mainFolder, folderList: c.folderList, before, beforeFiles, after: replace.listingAfterExtract }, c.tr);

      c.step(c.tr('addons.installationSteps.cleaningUp', 'Cleaning up...'));
      // The pause lets the file system settle before the tracking file is written; the reads the
      // write needs run meanwhile, so only the writes follow it.
      const [, tracking] = await Promise.all([this.sleep(500), this.trackingPlan(c, mainFolder, wasDisabled)]);
      await this.writeTrackingAndVersion(tracking);
    } catch (error) {
      await replace.rollback(error);
      throw error;
    }
    await replace.commit();
  }

  // The old tracking file is read before its folder goes aside, so an update keeps the user's choice.
  private async updatesDisabledIn(addonsDir: string, mainFolder: string): Promise<boolean> {
    const path = trackingFilePath(addonsDir, mainFolder);
    try {
      return !!path && (await this.deps.files.fileExists(path)) && (await this.deps.files.readFile(path)).includes('DisableUpdates: true');
    } catch {
      return false;
    }
  }

  private async wrapperLeftovers(addonsDir: string, websiteLink: string): Promise<string[]> {
    const parsed = parseGitHubUrl(websiteLink);
    if (!parsed) return [];
    const prefix = `${parsed.owner}-${parsed.repo}-`.toLowerCase();
    const names = await this.deps.files.readDir(addonsDir);
    const found = names.filter((n) => n.toLowerCase().startsWith(prefix) && isPathInside(pathJoin(addonsDir, n), addonsDir));
    for (const name of found) console.log('[Kestrova] Removing leftover GitHub wrapper folder:', name);
    return validFolderNames(found, 'AddOns listing');
  }

  // Everything the tracking and .toc writes need to know, read without changing anything.
  private async trackingPlan(
    c: { addon: Addon; o: InstallOptions; addonsDir: string; folderList: FolderList; mainFolder: string; fingerprint: string | null; gitRef: string | null },
    mainFolder: string,
    wasDisabled: boolean,
  ): Promise<TrackingPlan> {
    const { files } = this.deps;
    const mainPath = pathJoin(c.addonsDir, mainFolder);
    const trackingPath = trackingFilePath(c.addonsDir, mainFolder);
    if (!trackingPath) throw codedError('Invalid main folder name.', 'INVALID_PATH');
    const tocPath = pathJoin(mainPath, `${mainFolder}.toc`);
    const tocVersion = async (): Promise<string | null> => {
      if (!(await files.fileExists(tocPath))) return null;
      try {
        return (await files.readVersionFromToc(tocPath)) || '1.0.0';
      } catch {
        return '1.0.0';
      }
    };
    const trackingState = async (): Promise<{ exists: boolean; disabled: boolean }> => {
      try {
        if (!(await files.fileExists(trackingPath))) return { exists: false, disabled: false };
      } catch {
        return { exists: true, disabled: false };
      }
      try {
        return { exists: true, disabled: (await files.readFile(trackingPath)).includes('DisableUpdates: true') };
      } catch {
        return { exists: true, disabled: false };
      }
    };
    const [mainExists, tracked, localVersion] = await Promise.all([files.fileExists(mainPath), trackingState(), tocVersion()]);
    const fields = c.addon.custom_fields ?? {};
    const version = typeof fields.version === 'string' && fields.version ? fields.version : '1.0.0';
    const text = engineTrackingText({
      id: c.addon.id,
      folders: c.folderList.map(([name, flag]) => (flag === '1' && name === c.mainFolder ? mainFolder : name)),
      filename: archiveFileName(fields.file),
      version,
      updatedAt: new Date(this.now()).toISOString(),
      gitFingerprint: c.fingerprint,
      gitRef: c.gitRef,
      disableUpdates: wasDisabled || tracked.disabled,
    });
    const compare = c.o.semverCompare ?? compareVersions;
    const tocVersionNext = localVersion === null ? null : compare(localVersion, version) < 0 ? version : localVersion;
    return { mainPath, mainExists, trackingPath, trackingExists: tracked.exists, text, tocVersionNext };
  }

  private async writeTrackingAndVersion(plan: TrackingPlan): Promise<void> {
    const { files } = this.deps;
    if (plan.tocVersionNext === null) {
      console.warn('No .toc file found in main folder', plan.mainPath);
      if (!plan.mainExists) return;
    }
    // A tracking file that was not there needs no delete: nothing else writes AddOns meanwhile.
    if (plan.trackingExists) await files.deleteFolder(plan.trackingPath);
    await writeTrackingFile(files, plan.trackingPath, plan.text, false);
    if (plan.tocVersionNext !== null) await files.updateTocVersion(plan.mainPath, plan.tocVersionNext);
  }
}
