// Finds which catalogue addons are installed in a game folder, in which version, and whether they
// need an update. One scan runs at a time: a caller shares a scan of its folder only while that
// scan has not read the folder yet (and would report the same to it), otherwise it waits its turn,
// so a rescan asked after a change always sees the change.
import { pathJoin } from '../../bridge/paths';
import type { AddonCatalogClient } from '../catalog/AddonCatalogClient';
import type { CachedFingerprintFn, FingerprintFn } from '../catalog/GitHubFingerprintCache';
import type { CatalogAddon } from '../catalog/types';
import { normalizeCatalogAddon } from '../catalog/records';
import { isValidFolderName } from '../folderName';
import type { InstallQueueEntry } from '../install-queue/AddonInstallQueue';
import { codeOf } from '../install/types';
import { mapWithLimit } from '../mapWithLimit';
import { isRepoTracked, parseGitFingerprint as readGitFingerprint, trackingId, trackingValue } from '../tracking/trackingFileReader';
import { writeTrackingFile } from '../tracking/trackingFileWriter';
import { gameFolderKey, isPathInside, resolveAddonsFolder, stripExecutable, type AddonsDirResolver } from '../addonsFolder';
import type { WritableFiles } from '../writeWithPermissionFix';
import { addToIndex, AddonMatcher, indexCatalogue } from './AddonMatcher';
import { CatalogMissCache } from './missCache';
import type { FolderMetadata, InstalledAddonEntry, InstalledAddons, SelectionGroup, TrackingWrite } from './types';
import { runUpdateChecks } from './updateChecks';

export const FALLBACK_READS_AT_ONCE = 24;
export const UNKNOWN_IDS_PER_SCAN = 40;
export const UNKNOWN_ID_FETCHES_AT_ONCE = 6;
export const TRACKING_WRITES_AT_ONCE = 8;

export interface ScanFiles extends WritableFiles, AddonsDirResolver {
  scanAddonFolderMetadata?: (addonsDir: string) => Promise<unknown>;
  readDir(directoryPath: string): Promise<string[]>;
  readFile(filePath: string): Promise<string>;
  readVersionFromToc(tocFilePath: string): Promise<string | null>;
}

export interface ScanDeps {
  files: ScanFiles;
  catalog: Pick<AddonCatalogClient, 'getCachedFullCatalog' | 'fetchFullCatalog' | 'storeFullCatalog' | 'fingerprints'>;
  http: { get(url: string): Promise<{ data: unknown }> };
  getBackendUrl: () => Promise<string>;
  installSlots: () => readonly InstallQueueEntry[];
  now?: () => number;
  // Lets the page paint the matches before the slower steps.
  yieldToPage?: () => Promise<void>;
  // The global extraction chain: tracking-file writes never land while an install or delete has
  // an addon folder moved aside.
  runExclusive: <T>(task: () => Promise<T>) => Promise<T>;
  missCache?: CatalogMissCache;
}

type Outdated = (entry: InstalledAddonEntry) => boolean | Promise<boolean>;
type Translate = (key: string, params?: Record<string, unknown>) => string;

export interface ScanOptions {
  setScanningAddons?: (scanning: boolean) => void;
  isPathInsideDirectory?: (path: string, directory: string) => boolean;
  showToastMessage?: (message: string, type: string) => void;
  allAddons?: CatalogAddon[];
  setAllAddons?: (list: CatalogAddon[]) => void;
  parseGitFingerprint?: (text: string) => string | null | undefined;
  checkIfGitHubOutdated?: Outdated;
  checkIfRepoOutdated?: Outdated;
  fetchGitHubFingerprint?: FingerprintFn;
  currentExpansion?: string;
  setModalQueue?: (groups: SelectionGroup[]) => void;
  setShowAddonSelectionModal?: (show: boolean) => void;
  setCurrentModalData?: (group: SelectionGroup | null) => void;
  skippedAddonFolders?: ReadonlySet<string>;
  onMatchedAddons?: (matches: InstalledAddons) => void;
  // A failed scan answers an empty list like a folder with nothing installed; this tells them apart.
  onScanFailed?: () => void;
  silent?: boolean;
  t?: Translate;
  [unused: string]: unknown;
}

function httpStatus(error: unknown): number | undefined {
  const status = (error as { response?: { status?: unknown } } | null)?.response?.status;
  return typeof status === 'number' ? status : undefined;
}

function copyOf(matches: ReadonlyMap<string, InstalledAddonEntry>): InstalledAddons {
  const out: InstalledAddons = {};
  for (const [key, entry] of matches) out[key] = { ...entry, custom_fields: { ...(entry.custom_fields ?? {}) } };
  return out;
}

// The native scan's answer, keeping only entries with a plain folder name.
function foldersFromNativeScan(answer: unknown): FolderMetadata[] {
  const results = (answer as { results?: unknown } | null)?.results;
  if (!Array.isArray(results)) return [];
  const out: FolderMetadata[] = [];
  for (const r of results as Array<Record<string, unknown>>) {
    if (!isValidFolderName(r['folder'])) continue;
    const content = r['kestrovaContent'];
    out.push({
      folder: r['folder'],
      trackingText: typeof content === 'string' ? content : null,
      trackingPath: typeof r['kestrovaFile'] === 'string' ? r['kestrovaFile'] : '',
      tocExists: r['tocExists'] === true,
      tocVersion: typeof r['tocVersion'] === 'string' && r['tocVersion'] ? r['tocVersion'] : '1.0.0',
    });
  }
  return out;
}

export class InstalledAddonScanner {
  // The running scan stays joinable until it starts reading the folder.
  private running: { key: string; job: Promise<InstalledAddons>; joinable: boolean } | null = null;
  private readonly waiting = new Map<string, Promise<InstalledAddons>>();
  private tail: Promise<unknown> = Promise.resolve();
  readonly missCache: CatalogMissCache;
  private readonly now: () => number;

  constructor(private readonly deps: ScanDeps) {
    this.now = deps.now ?? Date.now;
    this.missCache = deps.missCache ?? new CatalogMissCache(this.now);
  }

  isScanning(): boolean {
    return this.running !== null;
  }

  scanInstalledAddons(gamePath: string, options: ScanOptions = {}): Promise<InstalledAddons> {
    const key = gameFolderKey(gamePath);
    // A caller joins a scan only when that scan reports as it would: a page's scan never joins a
    // silent one (which reports nothing), nor one of another expansion's catalogue.
    const joinKey = `${key}\n${options.currentExpansion ?? ''}\n${options.silent === true}`;
    if (this.running?.key === joinKey && this.running.joinable) return this.running.job;
    const queued = this.waiting.get(joinKey);
    if (queued) return queued;
    const job: Promise<InstalledAddons> = this.tail.then(() => {
      this.waiting.delete(joinKey);
      const running = { key: joinKey, job, joinable: true };
      this.running = running;
      return this.scan(gamePath, key, options, () => (running.joinable = false));
    });
    this.waiting.set(joinKey, job);
    const settle = () => {
      if (this.running?.job === job) this.running = null;
    };
    this.tail = job.then(settle, settle);
    return job;
  }

  private toast(options: ScanOptions, key: string, fallback: string): void {
    if (options.silent) return;
    const text = options.t ? options.t(key) : fallback;
    options.showToastMessage?.(text === key ? fallback : text, 'danger');
  }

  private async scan(gamePath: string, key: string, options: ScanOptions, startReading: () => void): Promise<InstalledAddons> {
    const silent = options.silent === true;
    const expansion = options.currentExpansion ?? '';
    try {
      const fingerprint = this.deps.catalog.fingerprints.wrap(options.fetchGitHubFingerprint) as CachedFingerprintFn | undefined;
      const busyIds = new Set<number>();
      const busyFolders = new Set<string>();
      for (const slot of this.deps.installSlots()) {
        if (slot.gameDir && gameFolderKey(slot.gameDir) !== key) continue;
        const id = Number(slot.addonId);
        if (Number.isFinite(id)) busyIds.add(id);
        for (const name of slot.folderNames ?? []) busyFolders.add(name);
      }
      options.setScanningAddons?.(true);

      const gameDir = stripExecutable(gamePath) || key;
      const addonsDir = await resolveAddonsFolder(this.deps.files, gameDir);
      const inside = options.isPathInsideDirectory ?? isPathInside;
      if (!inside(addonsDir, gameDir)) {
        console.error('[Kestrova] AddOns folder is outside the game folder:', addonsDir, gameDir);
        this.toast(options, 'toasts.invalidGameDirectory', 'Invalid game directory.');
        options.onScanFailed?.();
        return {};
      }

      startReading();
      const [catalogue, folderList] = await Promise.all([this.loadCatalogue(options, expansion), this.readFolders(addonsDir)]);
      if (catalogue.length > 0) {
        options.setAllAddons?.(catalogue);
        this.deps.catalog.storeFullCatalog(catalogue, expansion);
      }
      const index = indexCatalogue(catalogue);
      const folders = new Map(folderList.map((f) => [f.folder, f]));
      const trackingLower = new Map<string, string>();
      for (const f of folderList) if (f.trackingText !== null && !trackingLower.has(f.folder.toLowerCase())) trackingLower.set(f.folder.toLowerCase(), f.trackingText);
      const trackingText = (folder: string): string | null => folders.get(folder)?.trackingText ?? trackingLower.get(folder.toLowerCase()) ?? null;

      if (catalogue.length > 0) await this.fetchUnknownIds(folderList, index, catalogue, expansion, silent);

      const parseFingerprint = options.parseGitFingerprint ?? readGitFingerprint;
      const repoFingerprints = new Map<string, string>();
      for (const f of folderList) {
        if (f.trackingText === null) continue;
        const url = trackingValue(f.trackingText, 'RepoUrl');
        if (!url || repoFingerprints.has(url)) continue;
        const value = parseFingerprint(f.trackingText);
        if (value) repoFingerprints.set(url, value);
      }

      const result = new AddonMatcher(
        {
          catalogue,
          folders,
          repoFingerprints,
          busyIds,
          busyFolders,
          skippedAddonFolders: options.skippedAddonFolders ?? new Set(),
          silent,
          updatedAt: new Date(this.now()).toISOString(),
        },
        index,
      ).run();

      if (!silent && typeof options.onMatchedAddons === 'function') {
        try {
          options.onMatchedAddons(copyOf(result.matches));
        } catch (error) {
          console.error('[Kestrova] onMatchedAddons failed:', error);
        }
        await (this.deps.yieldToPage ?? (() => new Promise<void>((r) => setTimeout(r, 0))))();
      }
      if (!silent) options.setScanningAddons?.(false);

      const writes = result.writes.filter((w) => w.path);
      if (writes.length > 0) {
        await this.deps.runExclusive(() =>
          mapWithLimit(writes, TRACKING_WRITES_AT_ONCE, async (w) => {
            try {
              if (!(await this.stillAsRead(w))) {
                console.info('[Kestrova] Tracking file changed since the scan read it; leaving it:', w.path);
                return;
              }
              await writeTrackingFile(this.deps.files, w.path, w.content, true);
            } catch (error) {
              console.warn('[Kestrova] Could not write tracking file:', w.path, error);
            }
          }),
        ).catch((error: unknown) => console.warn('[Kestrova] Tracking-file writes failed:', error));
      }

      if (!silent) {
        const groups = result.groups;
        options.setModalQueue?.(groups);
        options.setCurrentModalData?.(groups[0] ?? null);
        options.setShowAddonSelectionModal?.(groups.length > 0);
      }

      await runUpdateChecks(result.matches, {
        fingerprint: typeof fingerprint === 'function' ? fingerprint : null,
        checkIfGitHubOutdated: options.checkIfGitHubOutdated,
        checkIfRepoOutdated: options.checkIfRepoOutdated,
        trackingText,
      });
      return copyOf(result.matches);
    } catch (error) {
      console.error('Error checking installed addons:', error);
      this.toast(options, 'toasts.failedToRefreshInstalledAddons', 'Failed to refresh installed addons. Please try again.');
      options.onScanFailed?.();
      return {};
    } finally {
      options.setScanningAddons?.(false);
    }
  }

  // The scan's repairs were made from the text it read before waiting its turn in the chain; an
  // install may have written a newer tracking file meanwhile, which a repair must not overwrite.
  private async stillAsRead(w: TrackingWrite): Promise<boolean> {
    try {
      return (await this.deps.files.readFile(w.path)) === w.read;
    } catch (error) {
      return w.read === null && codeOf(error) === 'NOT_FOUND';
    }
  }

  private async loadCatalogue(options: ScanOptions, expansion: string): Promise<CatalogAddon[]> {
    const cached = this.deps.catalog.getCachedFullCatalog(expansion);
    if (cached) return cached;
    if (Array.isArray(options.allAddons) && options.allAddons.length > 0) return options.allAddons;
    return this.deps.catalog.fetchFullCatalog(expansion);
  }

  private async readFolders(addonsDir: string): Promise<FolderMetadata[]> {
    const files = this.deps.files;
    if (typeof files.scanAddonFolderMetadata === 'function') {
      return foldersFromNativeScan(await files.scanAddonFolderMetadata(addonsDir));
    }
    const names = (await files.readDir(addonsDir)).filter((n) => isValidFolderName(n));
    return mapWithLimit(names, FALLBACK_READS_AT_ONCE, async (name) => {
      const named = pathJoin(addonsDir, name, `${name}.kestrova`);
      const hidden = pathJoin(addonsDir, name, '.kestrova');
      const quiet = <T>(p: Promise<T>) => p.catch(() => null);
      const [ownText, hiddenText, version] = await Promise.all([
        quiet(files.readFile(named)),
        quiet(files.readFile(hidden)),
        quiet(files.readVersionFromToc(pathJoin(addonsDir, name, `${name}.toc`))),
      ]);
      return {
        folder: name,
        trackingText: ownText ?? hiddenText ?? null,
        trackingPath: ownText !== null || hiddenText === null ? named : hidden,
        tocExists: Boolean(version),
        tocVersion: version || '1.0.0',
      };
    });
  }

  private async fetchUnknownIds(
    folders: readonly FolderMetadata[],
    index: ReturnType<typeof indexCatalogue>,
    catalogue: CatalogAddon[],
    expansion: string,
    silent: boolean,
  ): Promise<void> {
    const unknown = new Set<number>();
    for (const f of folders) {
      if (f.trackingText === null || isRepoTracked(f.trackingText)) continue;
      const id = trackingId(f.trackingText);
      if (id === null || index.byId.has(id) || unknown.has(id) || this.missCache.has(expansion, id)) continue;
      unknown.add(id);
    }
    if (unknown.size === 0) return;
    const base = (await this.deps.getBackendUrl()).replace(/\/+$/, '');
    await mapWithLimit([...unknown].slice(0, UNKNOWN_IDS_PER_SCAN), UNKNOWN_ID_FETCHES_AT_ONCE, async (id) => {
      try {
        const answer = await this.deps.http.get(`${base}/wp-json/wp/v2/${expansion}-addons/${id}`);
        const addon = normalizeCatalogAddon(answer.data);
        if (!addon || typeof addon !== 'object' || index.byId.has(Number(addon.id))) return;
        // Kept in the cached catalogue too, so the next scan does not ask again.
        catalogue.push(addon);
        addToIndex(index.byId, index.byMainFolder, addon);
      } catch (error) {
        if (httpStatus(error) === 404) this.missCache.add(expansion, id);
        else if (!silent) console.warn('[Kestrova] Could not fetch catalogue addon', id, error);
      }
    });
  }
}
