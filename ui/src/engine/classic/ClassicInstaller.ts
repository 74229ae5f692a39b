// Installs, updates and version changes of CurseForge addons for classic clients. Extraction goes
// straight into AddOns inside the global extraction chain; the folders it may overwrite are moved
// aside first and come back when anything fails.
import { isPathInside, resolveAddonsFolder } from '../addonsFolder';
import type { DownloadsController } from '../downloads/DownloadsStore';
import type { DownloadProgressHub } from '../downloads/progressEvents';
import { isValidFolderName } from '../folderName';
import type { AddonInstallQueue } from '../install-queue/AddonInstallQueue';
import { codeOf, failureText, messageOf, translator, type InstallFiles, type ToastFn, type TranslateFn } from '../install/types';
import { keptAsideOf, keptAsideToast } from '../install/keptAside';
import { UNDO_TOAST_MS } from '../install/undoableDelete';
import type { UndoRegistry } from '../install/undoRegistry';
import { classicModuleNames, trackingFilePathFor, gameFolderFromPath, readTrackingRecord, writeClassicTrackingFile, type ClassicFiles } from './ClassicTracking';
import { placeClassicArchive } from './classicPlacement';
import { classicArchiveName, downloadFirstAvailable, downloadPercent, type DownloadZip } from './classicDownload';
import type { CurseForgeService } from './CurseForgeService';
import { fetchInstallFiles, type Sleeper } from './fetchFiles';
import { chooseInstallFile, chooseVersionChangeFile, findUpdateCandidate, sortFiles, updateTargetVersion, versionsOf } from './fileChoice';
import { DEFAULT_IMAGE, type ClassicTrackingRecord, type CurseForgeFile, type CurseForgeMod, type InstalledClassicAddon, type InstalledClassicMap } from './types';
import { versionEntryOf } from './versionTable';
import { removeDownloadedArchive } from '../install/fileNames';

export const MAX_SLOTS_SHOWN = 3;
export { SECOND_LISTING_DELAY_MS } from './classicPlacement';
export const ERROR_ENTRY_MS = 5000;
export const COMPLETE_ENTRY_MS = 600;

export interface ClassicDeps {
  files: InstallFiles & ClassicFiles;
  service: Pick<CurseForgeService, 'getAddonFiles' | 'collectAddonFiles' | 'resolveDownloadUrls'>;
  queue: Pick<AddonInstallQueue, 'acquireInstallSlot' | 'updateInstallSlot' | 'releaseInstallSlot' | 'installSlotCount' | 'getInstallSlot'>;
  runExclusive: <T>(task: () => Promise<T>) => Promise<T>;
  downloadZip: DownloadZip;
  progress: Pick<DownloadProgressHub, 'follow'>;
  undo: UndoRegistry;
  sleep?: Sleeper;
  now?: () => number;
}

export interface ClassicContext {
  gamePath: string | null | undefined;
  expansion: string;
  serverName?: string | null;
  downloads?: DownloadsController | null;
  t?: TranslateFn;
  toast: ToastFn;
  onPermissionError?: ((error: unknown) => void) | null;
  installed?: InstalledClassicMap;
  // Reloads My Addons; run after Undo put a kept-aside version back.
  rescan?: () => unknown;
}

export type ClassicMod = CurseForgeMod & { targetVersion?: string | null; disableUpdates?: boolean; classicTracking?: InstalledClassicAddon['classicTracking'] };

interface Job {
  id: number;
  slotKey: string;
  downloadId: string;
  step(text: string, progress?: number): void;
  setProgress(p: number): void;
}

export function slotKeyOf(id: unknown): string {
  return `classic-${String(id)}`;
}

export function isPermissionFailure(error: unknown): boolean {
  const text = messageOf(error).toLowerCase();
  return codeOf(error) === 'EPERM' || text.includes('eperm') || text.includes('operation not permitted') || text.includes('permission denied');
}

const INSTALLING_WORDS = ['extract', 'install', 'finaliz', 'writ'];

function imageOf(mod: ClassicMod): string {
  return mod.featured_image || mod.logo?.thumbnailUrl || mod.logo?.url || DEFAULT_IMAGE;
}

function moduleNamesOfFile(file: CurseForgeFile): string[] {
  return classicModuleNames(file.modules).filter(isValidFolderName);
}

// An installed entry as the mod to reinstall or update: what its record kept of the mod at install.
export function modOfInstalled(addon: InstalledClassicAddon): ClassicMod {
  const api = addon.classicTracking?.apiData ?? addon.classicTracking?.originalData?.apiData;
  return {
    ...(api ?? {}),
    id: Number(addon.id),
    name: addon.title,
    slug: api?.slug ?? undefined,
    logo: api?.logo ?? null,
    featured_image: addon.featured_image,
    classicTracking: addon.classicTracking,
    disableUpdates: addon.disableUpdates,
  } as ClassicMod;
}

export class ClassicInstaller {
  private readonly sleep: Sleeper;
  private readonly now: () => number;

  constructor(private readonly deps: ClassicDeps) {
    this.sleep = deps.sleep ?? ((ms) => new Promise((resolve) => setTimeout(resolve, ms)));
    this.now = deps.now ?? Date.now;
  }

  // Slot, download entry, steps and the failure handling every classic job shares.
  private async runJob(
    ctx: ClassicContext,
    mod: ClassicMod,
    firstStep: string,
    expectedBytes: number,
    work: (job: Job) => Promise<void>,
    onFailure: (message: string) => string,
  ): Promise<boolean> {
    const tr = translator(ctx.t);
    if (!ctx.gamePath) {
      ctx.toast(tr('toasts.gameDirectoryNotConfigured', 'Your game directory is not configured for this expansion.'), 'danger');
      return false;
    }
    const slotKey = slotKeyOf(mod.id);
    const { queue } = this.deps;
    if (queue.getInstallSlot(slotKey)) return false;
    if (queue.installSlotCount() >= MAX_SLOTS_SHOWN || !queue.acquireInstallSlot(slotKey, { addonId: mod.id, gameDir: ctx.gamePath })) {
      ctx.toast(tr('toasts.maxConcurrentInstalls', 'You can install up to {{count}} addons at once. Wait for one to finish, then try again.', { count: MAX_SLOTS_SHOWN }), 'warning');
      return false;
    }
    const startedAt = this.now();
    const downloadId = `classic-addon-${mod.id}-${startedAt}`;
    const downloads = ctx.downloads ?? null;
    downloads?.addDownload(downloadId, {
      type: 'addon',
      name: mod.name,
      image: imageOf(mod),
      serverName: ctx.serverName || ctx.expansion || tr('servers.clientClassic', 'Classic'),
      status: 'downloading',
      progress: 0,
      step: firstStep,
      downloadedBytes: 0,
      totalBytes: expectedBytes,
      startTime: startedAt,
    });
    const job: Job = {
      id: mod.id,
      slotKey,
      downloadId,
      step: (text, progress) => {
        const installing = INSTALLING_WORDS.some((w) => text.toLowerCase().includes(w));
        queue.updateInstallSlot(slotKey, { step: text, ...(progress !== undefined ? { progress } : {}), status: installing ? 'installing' : 'downloading' });
        downloads?.updateDownload(downloadId, { step: text, status: installing ? 'installing' : 'downloading', ...(progress !== undefined ? { progress } : {}) });
      },
      setProgress: (p) => {
        queue.updateInstallSlot(slotKey, { progress: p });
        downloads?.updateDownload(downloadId, { progress: p });
      },
    };
    try {
      await work(job);
      downloads?.updateDownload(downloadId, { status: 'completed', step: 'Installation complete', progress: 100 });
      setTimeout(() => (downloads?.completeDownload ? downloads.completeDownload(downloadId) : undefined), COMPLETE_ENTRY_MS);
      return true;
    } catch (error) {
      console.error('[Classic] install failed:', error);
      const message = failureText(error, tr);
      const kept = keptAsideOf(error);
      const permissionDialog = isPermissionFailure(error) && !!ctx.onPermissionError;
      if (permissionDialog) ctx.onPermissionError!(error);
      // The permission dialog stands for the toast, unless the toast must say where the old version waits.
      if (kept) {
        const seams = { files: this.deps.files, registry: this.deps.undo, runExclusive: this.deps.runExclusive, showToastMessage: ctx.toast, rescan: ctx.rescan, t: ctx.t };
        ctx.toast(...keptAsideToast(seams, kept, onFailure(message), UNDO_TOAST_MS));
      } else if (!permissionDialog) ctx.toast(onFailure(message), 'danger');
      downloads?.updateDownload(downloadId, { status: 'error', step: message });
      setTimeout(() => downloads?.removeDownload(downloadId), ERROR_ENTRY_MS);
      return false;
    } finally {
      queue.releaseInstallSlot(slotKey);
    }
  }

  async install(ctx: ClassicContext, mod: ClassicMod, reinstall = false): Promise<boolean> {
    const tr = translator(ctx.t);
    const preparing = tr('addons.installationSteps.preparingInstallation', 'Preparing installation...');
    const expected = 0;
    return this.runJob(
      ctx,
      mod,
      preparing,
      expected,
      async (job) => {
        job.step(preparing, 0);
        const entry = versionEntryOf(ctx.expansion);
        if (!entry) throw new Error(`Unsupported expansion: ${ctx.expansion}`);
        job.step(tr('addons.installationSteps.fetchingAddonFiles', 'Fetching addon files...'));
        const collected = this.deps.service.collectAddonFiles(mod);
        const files = await fetchInstallFiles({
          service: this.deps.service,
          addonId: mod.id,
          typeId: entry.typeId,
          expansion: ctx.expansion,
          collected,
          sleep: this.sleep,
          report: {
            retrying: (kind, attempt, maxRetries) =>
              job.step(tr(`addons.installationSteps.${kind}`, kind === 'retryingWithoutFilter' ? 'Retrying without the version filter...' : 'Retrying ({{attempt}}/{{maxRetries}})...', { attempt, maxRetries })),
          },
        });
        const tracked = ctx.installed?.[String(mod.id)];
        const trackedRecord = tracked?.classicTracking?.originalData ?? mod.classicTracking?.originalData;
        const file = chooseInstallFile(files, {
          expansion: ctx.expansion,
          entry,
          targetVersion: mod.targetVersion ?? null,
          trackedReleaseType: reinstall ? trackedRecord?.releaseType : undefined,
        });
        if (reinstall) job.step(tr('addons.installationSteps.removingPreviousInstallation', 'Removing previous installation...'));
        job.step(tr('addons.installationSteps.downloadingAddon', 'Downloading addon...'));
        const fallbackName = `${mod.name.replace(/\s+/g, '_')}.zip`;
        const disableUpdates = mod.disableUpdates === true || mod.classicTracking?.disableUpdates === true || tracked?.disableUpdates === true;
        await this.placeFile(ctx, job, mod, file, {
          archiveName: file.fileName || fallbackName,
          noUrl: 'Download URL not available',
          extractingStep: tr('addons.installationSteps.extractingFiles', 'Extracting files...'),
          finalizingStep: tr('addons.installationSteps.finalizingInstallation', 'Finalizing installation...'),
          previous: trackedRecord ?? null,
          record: (folders) => this.installRecord(ctx, mod, file, folders, disableUpdates, trackedRecord),
        });
        ctx.toast(tr('toasts.addonInstalledSuccessfully', '{{addonName}} installed successfully.', { addonName: mod.name }), 'success');
      },
      (error) => tr('toasts.failedToInstallAddon', 'Failed to install {{addonName}}: {{error}}', { addonName: mod.name, error }),
    );
  }

  // Update of one installed addon to the newest file of its first stored game version.
  async updateOne(ctx: ClassicContext, addon: InstalledClassicAddon): Promise<boolean> {
    const tr = translator(ctx.t);
    return this.replaceInstalledFile(
      ctx,
      addon,
      tr('addons.installationSteps.preparingUpdate', 'Preparing update...'),
      async (mod) => {
        const record = addon.classicTracking.originalData;
        const target = Array.isArray(record.gameVersions) ? record.gameVersions[0] : undefined;
        if (!target) throw new Error('No game version information found for this addon');
        const files = (await this.deps.service.getAddonFiles(mod.id, null, target)) as unknown as CurseForgeFile[];
        if (files.length === 0) throw new Error(`No files available for version ${target}`);
        const fitting = sortFiles(files.filter((f) => versionsOf(f).includes(target)));
        if (fitting.length === 0) throw new Error(`No compatible files found for version ${target}`);
        return { file: fitting[0]!, version: target };
      },
      () => tr(null, '{{name}} updated successfully!', { name: addon.title }),
      (message) => tr(null, 'Failed to update {{name}}: {{message}}', { name: addon.title, message }),
    );
  }

  async changeVersion(ctx: ClassicContext, addon: InstalledClassicAddon, version: string): Promise<boolean> {
    const tr = translator(ctx.t);
    return this.replaceInstalledFile(
      ctx,
      addon,
      tr('addons.installationSteps.fetchingAvailableFiles', 'Fetching available files...'),
      async (mod) => {
        let files: CurseForgeFile[];
        try {
          files = (await this.deps.service.getAddonFiles(mod.id, null, version)) as unknown as CurseForgeFile[];
        } catch {
          try {
            const all = (await this.deps.service.getAddonFiles(mod.id, null, null)) as unknown as CurseForgeFile[];
            files = all.filter((f) => versionsOf(f).includes(version));
          } catch {
            throw new Error(`Unable to fetch files for version ${version}. Please try again in a moment.`);
          }
        }
        const file = chooseVersionChangeFile(files);
        if (!file) throw new Error(`No files available for version ${version}. This version may not exist or may have been removed.`);
        return { file, version };
      },
      () => tr(null, 'Successfully changed {{name}} to version {{version}}', { name: addon.title, version }),
      (message) => tr(null, 'Failed to change addon version: {{message}}', { message }),
    );
  }

  // Update and version change differ only in how they pick the file that replaces the installed one.
  private async replaceInstalledFile(
    ctx: ClassicContext,
    addon: InstalledClassicAddon,
    firstStep: string,
    pick: (mod: ClassicMod) => Promise<{ file: CurseForgeFile; version: string }>,
    success: () => string,
    onFailure: (message: string) => string,
  ): Promise<boolean> {
    const mod = modOfInstalled(addon);
    return this.runJob(
      ctx,
      mod,
      firstStep,
      0,
      async (job) => {
        job.step(firstStep, 0);
        const { file, version } = await pick(mod);
        await this.fileUpdate(ctx, job, addon, file, version);
        ctx.toast(success(), 'success');
      },
      onFailure,
    );
  }

  private async fileUpdate(ctx: ClassicContext, job: Job, addon: InstalledClassicAddon, file: CurseForgeFile, target: string): Promise<void> {
    const tr = translator(ctx.t);
    const old = addon.classicTracking.originalData;
    const mod = modOfInstalled(addon);
    const entry = versionEntryOf(ctx.expansion);
    job.step(tr('addons.installationSteps.downloadingAddonFile', 'Downloading addon file...'));
    await this.placeFile(ctx, job, mod, file, {
      archiveName: file.fileName || `temp_addon_${mod.id}.zip`,
      noUrl: 'Download URL not available for this file',
      extractingStep: tr('addons.installationSteps.extractingAddon', 'Extracting addon...'),
      finalizingStep: tr('addons.installationSteps.finalizingInstallation', 'Finalizing installation...'),
      finalizingProgress: 90,
      previous: old,
      record: (folders) => ({
        ...old,
        id: mod.id,
        name: mod.name,
        title: mod.name,
        author: old.author ?? addon.author,
        featured_image: old.featured_image ?? addon.featured_image,
        version: file.displayName,
        filename: file.fileName,
        fileName: file.fileName,
        fileId: file.id,
        installDate: old.installDate ?? new Date(this.now()).toISOString(),
        expansion: ctx.expansion,
        fileFingerprint: file.fileFingerprint,
        fileLength: file.fileLength,
        releaseType: file.releaseType,
        gameVersions: [target || entry?.versions[0] || ''].filter(Boolean),
        modules: folders,
        dependencies: Array.isArray(file.dependencies) ? file.dependencies : [],
        lastUpdateCheck: new Date(this.now()).toISOString(),
        apiData: old.apiData ?? this.apiDataOf(mod),
      }),
    });
    job.setProgress(100);
  }

  private apiDataOf(mod: ClassicMod): ClassicTrackingRecord['apiData'] {
    return { name: mod.name, logo: mod.logo ?? null, authors: Array.isArray(mod.authors) ? mod.authors : [], slug: mod.slug ?? null, summary: mod.summary ?? '' };
  }

  private installRecord(ctx: ClassicContext, mod: ClassicMod, file: CurseForgeFile, folders: string[], disableUpdates: boolean, previous?: ClassicTrackingRecord): ClassicTrackingRecord {
    const nowIso = new Date(this.now()).toISOString();
    // A reinstall from an installed entry knows no links of its own; the record's stay.
    const links = [mod.links, previous?.links].find((l) => l && typeof l === 'object');
    return {
      id: mod.id,
      name: mod.name,
      title: mod.name,
      author: mod.authors?.[0]?.name || mod.author || 'Unknown',
      featured_image: mod.logo?.thumbnailUrl || mod.logo?.url || mod.featured_image || '',
      version: file.displayName,
      filename: file.fileName,
      fileName: file.fileName,
      fileId: file.id,
      installDate: previous?.installDate || nowIso,
      expansion: ctx.expansion,
      fileFingerprint: file.fileFingerprint,
      fileLength: file.fileLength,
      releaseType: file.releaseType,
      gameVersions: file.gameVersions,
      modules: folders,
      dependencies: Array.isArray(file.dependencies) ? file.dependencies : [],
      lastUpdateCheck: nowIso,
      disableUpdates,
      ...(links ? { links } : {}),
      apiData: this.apiDataOf(mod),
    };
  }

  // Download, then place the archive in the extraction chain; any failure puts the old folders back.
  private async placeFile(
    ctx: ClassicContext,
    job: Job,
    mod: ClassicMod,
    file: CurseForgeFile,
    o: {
      archiveName: string;
      noUrl: string;
      extractingStep: string;
      finalizingStep: string;
      finalizingProgress?: number;
      previous: ClassicTrackingRecord | null;
      record: (folders: string[]) => ClassicTrackingRecord;
    },
  ): Promise<void> {
    const { files } = this.deps;
    const gameDir = gameFolderFromPath(ctx.gamePath) ?? '';
    const addonsDir = await resolveAddonsFolder(files, gameDir);
    if (!gameDir || !isPathInside(addonsDir, gameDir)) throw new Error('Invalid installation path');
    await files.createFolder(addonsDir);

    const urls = await this.deps.service.resolveDownloadUrls(mod.id, file);
    if (urls.length === 0) throw new Error(o.noUrl);
    const progressId = String(mod.id);
    let archive: string | null = await this.deps.progress.follow(
      progressId,
      (e) => {
        const p = downloadPercent(e.loaded, e.total, e.percent, Number(file.fileLength) || 0);
        job.setProgress(p);
        ctx.downloads?.updateDownload(job.downloadId, { status: 'downloading', downloadedBytes: e.loaded, ...(e.total > 0 || file.fileLength ? { totalBytes: e.total || Number(file.fileLength) } : {}) });
      },
      () => downloadFirstAvailable(this.deps.downloadZip, urls, classicArchiveName(mod.id, this.now(), o.archiveName), progressId),
      '[Classic]',
    );

    try {
      job.step(o.extractingStep, 90);
      await this.deps.runExclusive(() =>
        placeClassicArchive(
          { files, undo: this.deps.undo, sleep: this.sleep },
          {
            addonsDir,
            archive: archive!,
            id: mod.id,
            replaces: [...classicModuleNames(o.previous?.modules), ...moduleNamesOfFile(file)],
            moduleFolders: moduleNamesOfFile(file),
            addonName: mod.name,
            addonSlug: mod.slug ?? null,
            afterExtract: async () => {
              await removeDownloadedArchive(this.deps.files, archive);
              archive = null;
              job.step(o.finalizingStep, o.finalizingProgress ?? 100);
            },
            record: (folders) => this.keepingUpdatesFlag(addonsDir, o.record(folders)),
          },
        ),
      );
    } finally {
      await removeDownloadedArchive(this.deps.files, archive);
    }
  }

  // The record on disk holds the latest word on updates: a toggle made while this job downloaded
  // wrote it there, after the page handed this job its copy.
  private async keepingUpdatesFlag(addonsDir: string, record: ClassicTrackingRecord): Promise<ClassicTrackingRecord> {
    try {
      const current = await readTrackingRecord(this.deps.files, addonsDir, record.id);
      return typeof current?.disableUpdates === 'boolean' ? { ...record, disableUpdates: current.disableUpdates } : record;
    } catch {
      return record;
    }
  }

  // The ids of installed addons with a newer acceptable file.
  async checkForUpdates(installed: InstalledClassicMap, expansion: string): Promise<Set<string>> {
    const found = new Set<string>();
    const entry = versionEntryOf(expansion);
    if (!entry) return found;
    for (const [key, addon] of Object.entries(installed)) {
      if (!addon.id || addon.disableUpdates) continue;
      const record = addon.classicTracking.originalData;
      const storedId = Number(record.fileId);
      if (!storedId) continue;
      try {
        const target = updateTargetVersion(record.gameVersions, entry)!;
        let files = (await this.deps.service.getAddonFiles(addon.id, null, target)) as unknown as CurseForgeFile[];
        if (files.length === 0) files = (await this.deps.service.getAddonFiles(addon.id, entry.typeId, null)) as unknown as CurseForgeFile[];
        if (files.length === 0) files = (await this.deps.service.getAddonFiles(addon.id, null, null)) as unknown as CurseForgeFile[];
        const fitting = files.filter((f) => versionsOf(f).includes(target));
        if (fitting.length === 0) continue;
        if (findUpdateCandidate(fitting, storedId, record.releaseType)) found.add(key);
      } catch (error) {
        console.warn('[Classic] update check failed for', addon.title, error);
      }
    }
    return found;
  }

  // Flips the record's disableUpdates flag on disk; answers the new flag. The record is read and
  // written in the extraction chain, so an update that rewrites it meanwhile is never undone.
  async toggleUpdates(gamePath: string, addon: InstalledClassicAddon): Promise<boolean> {
    const { files } = this.deps;
    const next = !(addon.disableUpdates || addon.classicTracking?.disableUpdates || addon.classicTracking?.originalData?.disableUpdates);
    const addonsDir = await resolveAddonsFolder(files, gameFolderFromPath(gamePath) ?? '');
    const path = trackingFilePathFor(addonsDir, addon.id);
    return this.deps.runExclusive(async () => {
      let record: ClassicTrackingRecord | null = null;
      if (await files.fileExists(path)) record = JSON.parse(await files.readFile(path)) as ClassicTrackingRecord;
      else if (addon.classicTracking?.originalData) record = { ...addon.classicTracking.originalData };
      if (!record || !Number(record.id ?? addon.id)) throw new Error('No tracking record for this addon');
      await writeClassicTrackingFile(files, addonsDir, record.id ?? addon.id, { ...record, disableUpdates: next });
      return next;
    });
  }
}
