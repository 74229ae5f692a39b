// Installing and removing client mods. The archive is downloaded natively (real byte progress, no
// copy of the bytes through the channel), unpacked into a temp_mod_ folder of its own, and the
// patch is moved into Data with fs_copy and a delete: patches never pass through the page.
import type { NativeBridgeMembers } from '../../bridge/facade';
import { pathJoin } from '../../bridge/paths';
import { stripExecutable } from '../addonsFolder';
import type { DownloadsController } from '../downloads/DownloadsStore';
import type { DownloadProgressHub } from '../downloads/progressEvents';
import { storageSafeName } from '../install/fileNames';
import { codeOf, failureText, messageOf, translator, type ToastFn, type TranslateFn } from '../install/types';
import { archiveFileName } from '../catalog/types';
import { checkInstalledMods, isValidModId, modRecordPath, writeModRecord, type InstalledMods } from './modTracking';
import { findArchiveMpq, findMpqTarget, freeMpqLetters, normalizeMpqLetter, patchFileName } from './mpqLetters';
import { archiveDownloadPercent } from '../downloads/downloadFormat';

export const TEMP_MOD_PREFIX = 'temp_mod_';
export const DEFAULT_MOD_IMAGE = 'public/default-image.jpg';

export type ModInstallFiles = Pick<
  NativeBridgeMembers,
  | 'fileExists'
  | 'readDirAndFiles'
  | 'readDir'
  | 'readFile'
  | 'createFolder'
  | 'createHiddenFolder'
  | 'overwriteFile'
  | 'deleteFolder'
  | 'deleteFile'
  | 'copyFolder'
  | 'copyFile'
  | 'extractZip'
  | 'downloadZipFromUrl'
  | 'getUserDataPath'
>;

export interface ClientMod {
  id: number | string;
  title?: { rendered?: string } | string;
  download_url?: string;
  mpq_letter?: string;
  meta_box?: Record<string, unknown>;
  featured_image_url?: string;
  featured_media?: number | string;
  [key: string]: unknown;
}

export interface ConflictRecord {
  title: string;
  mpq_letter: string;
}

export interface ModInstallOptions {
  setDownloading?: (on: boolean) => void;
  setInstallingModId?: (id: unknown) => void;
  setInstallingModStep?: (step: string | null) => void;
  setProgress?: (p: number) => void;
  t?: TranslateFn;
  gameDir?: string | null;
  showToastMessage?: ToastFn;
  currentExpansion?: string | null;
  serverId?: string | null;
  installedMods?: InstalledMods;
  onMPQConflict?: ((mod: ClientMod, conflicting: ConflictRecord, free: string[]) => Promise<string | null>) | null;
  downloadsContext?: DownloadsController | null;
  serverName?: string | null;
  onPermissionError?: ((error: unknown) => void) | null;
}

export interface ModDeps {
  files: ModInstallFiles;
  progress: Pick<DownloadProgressHub, 'follow'>;
  post?: (url: string) => Promise<unknown>;
  getBackendUrl?: () => Promise<string> | string;
  mediaBaseUrl?: () => string;
  now?: () => number;
  // The global extraction chain; a patch is placed in Data while no other install places files.
  runExclusive?: <T>(task: () => Promise<T>) => Promise<T>;
}

export function modTitle(mod: ClientMod | null | undefined): string {
  const t = mod?.title;
  if (typeof t === 'string' && t) return t;
  if (t && typeof t === 'object' && typeof t.rendered === 'string' && t.rendered) return t.rendered;
  return 'Unknown Mod';
}

export function modField(mod: ClientMod, key: string, metaKey: string): unknown {
  const own = mod[key];
  return own !== undefined && own !== null && own !== '' ? own : mod.meta_box?.[metaKey];
}

export function isPermissionFailure(error: unknown): boolean {
  const text = messageOf(error).toLowerCase();
  return codeOf(error) === 'EPERM' || text.includes('eperm') || text.includes('operation not permitted') || text.includes('permission denied');
}

export function modGameFolder(gamePath: string | null | undefined): string | null {
  return gamePath ? stripExecutable(gamePath) || null : null;
}

// Stops the install after the user was told why; `reason` is what went wrong.
class Stop extends Error {
  constructor(readonly reason: unknown) {
    super(messageOf(reason));
  }
}

export class ClientModInstaller {
  private readonly now: () => number;

  constructor(private readonly deps: ModDeps) {
    this.now = deps.now ?? Date.now;
  }

  async cleanTempModFolders(): Promise<void> {
    const { files } = this.deps;
    try {
      const dataDir = files.getUserDataPath();
      if (!dataDir) return;
      for (const name of await files.readDir(dataDir)) {
        if (name.startsWith(TEMP_MOD_PREFIX)) await files.deleteFolder(pathJoin(dataDir, name));
      }
    } catch (error) {
      console.error('Error cleaning stale temp mod folders:', error);
    }
  }

  async countClientModInstall(modId: unknown): Promise<void> {
    if (!isValidModId(modId) || !this.deps.post || !this.deps.getBackendUrl) return;
    try {
      const base = String(await this.deps.getBackendUrl()).replace(/\/+$/, '');
      await this.deps.post(`${base}/wp-json/wp/v2/client-mods/${String(modId)}/install`);
    } catch {
      // The counter is best effort.
    }
  }

  async installClientMod(mod: ClientMod, event: { preventDefault?: () => void; stopPropagation?: () => void } | null | undefined, reinstall: boolean, o: ModInstallOptions): Promise<void> {
    event?.preventDefault?.();
    event?.stopPropagation?.();
    const tr = translator(o.t);
    const toast: ToastFn = o.showToastMessage ?? (() => undefined);
    const { files } = this.deps;
    const title = modTitle(mod);
    const gameFolder = modGameFolder(o.gameDir);
    if (!gameFolder) {
      toast(tr('toasts.gameDirectoryNotConfigured', 'Your game directory is not configured for this expansion.'), 'danger');
      return;
    }
    const url = String(modField(mod, 'download_url', 'client_mods_download_url') ?? '').trim();
    if (!url) {
      toast(tr('toasts.modDownloadUrlNotFound', 'No download address was found for this mod.'), 'danger');
      return;
    }
    let letter = normalizeMpqLetter(modField(mod, 'mpq_letter', 'client_mods_mpq_letter'));
    if (!letter || !isValidModId(mod.id)) {
      toast(tr('toasts.invalidMPQLetter', 'The patch letter of this mod is not valid.'), 'danger');
      return;
    }
    const modId = String(mod.id);
    const installed = o.installedMods ?? {};
    const own = installed[modId];
    if (own && !reinstall) {
      toast(tr('toasts.modAlreadyInstalled', '"{{modTitle}}" is already installed.', { modTitle: title }), 'info');
      return;
    }
    // A reinstall goes back under the letter its patch already has.
    const ownLetter = own ? normalizeMpqLetter(own.mpq_letter) : null;
    if (reinstall && ownLetter) letter = ownLetter;
    const dataDir = pathJoin(gameFolder, 'Data');

    const existing = await findMpqTarget(files, dataDir, letter);
    let ownTarget: string | null = null;
    if (existing.exists) {
      const owner = Object.values(installed).find((r) => normalizeMpqLetter(r.mpq_letter) === letter);
      if (owner && owner.id === modId) ownTarget = existing.filePath ?? null;
      else if (o.onMPQConflict) {
        const free = await freeMpqLetters(files, dataDir);
        if (free.length === 0) {
          toast(tr('toasts.noAvailableMPQLetters', 'No patch letters are left.'), 'danger');
          return;
        }
        const conflicting = owner ? { title: owner.title ?? 'Unknown Mod', mpq_letter: owner.mpq_letter } : { title: 'Unknown Mod', mpq_letter: letter };
        const chosen = normalizeMpqLetter(await o.onMPQConflict(mod, conflicting, free));
        if (!chosen || !free.includes(chosen)) return;
        letter = chosen;
      } else {
        toast(tr('toasts.mpqLetterInUse', 'The patch letter {{letter}} is already in use.', { letter }), 'danger');
        return;
      }
    }

    const startedAt = this.now();
    const downloadId = `mod-${modId}-${startedAt}`;
    await this.cleanTempModFolders();
    const downloads = o.downloadsContext ?? null;
    const downloadingStep = tr('addons.installationSteps.downloadingMod', 'Downloading mod...');
    o.setDownloading?.(true);
    o.setInstallingModId?.(mod.id);
    o.setInstallingModStep?.(downloadingStep);
    downloads?.addDownload(downloadId, {
      type: 'mod',
      name: title,
      image: this.imageOf(mod),
      serverName: o.serverName || o.currentExpansion || tr('common.unknown', 'Unknown'),
      status: 'downloading',
      progress: 0,
      step: downloadingStep,
      downloadedBytes: 0,
      totalBytes: 0,
      startTime: startedAt,
    });
    const step = (text: string, progress: number, status: 'downloading' | 'installing') => {
      o.setInstallingModStep?.(text);
      o.setProgress?.(progress);
      downloads?.updateDownload(downloadId, { step: text, progress, status });
    };

    let archive: string | null = null;
    let tempDir: string | null = null;
    try {
      if (!/^https:\/\//i.test(url)) throw new Error('Download URL must be HTTPS.');
      const storedName = `mod-${modId}-${startedAt}-${storageSafeName(archiveFileName(url) || `${title}.zip`)}`;
      archive = await this.deps.progress.follow(
        downloadId,
        (e) => {
          const p = archiveDownloadPercent(e.loaded, e.total);
          o.setProgress?.(p);
          downloads?.updateDownload(downloadId, { progress: p, downloadedBytes: e.loaded, totalBytes: e.total });
        },
        () => files.downloadZipFromUrl(url, storedName.toLowerCase().endsWith('.zip') ? storedName : `${storedName}.zip`, downloadId),
        '[Mods]',
      );

      step(tr('addons.installationSteps.extractingMod', 'Extracting mod...'), 70, 'installing');
      await files.createFolder(dataDir);
      tempDir = pathJoin(files.getUserDataPath(), `${TEMP_MOD_PREFIX}${modId}_${this.now()}`);
      await files.createFolder(tempDir);
      await files.extractZip(archive, tempDir);

      step(tr('addons.installationSteps.processingMPQFile', 'Processing patch file...'), 85, 'installing');
      const found = await findArchiveMpq(files, tempDir);
      if (!found) throw new Error('No MPQ file found in the mod archive');

      const target = ownTarget ?? pathJoin(dataDir, patchFileName(letter));
      const chain = this.deps.runExclusive ?? (<T>(task: () => Promise<T>) => task());
      try {
        await chain(async () => {
          if (found.isFolder) await files.copyFolder(found.path, target);
          else await files.copyFile(found.path, target);
        });
        await files.deleteFolder(found.path);
      } catch (error) {
        if (isPermissionFailure(error) && o.onPermissionError) {
          o.onPermissionError(error);
          throw new Stop(error);
        }
        const changed = letter !== normalizeMpqLetter(modField(mod, 'mpq_letter', 'client_mods_mpq_letter'));
        if (changed) toast(tr('toasts.failedToRenameMPQ', 'Failed to rename the patch {{type}} for letter {{letter}}.', { type: found.isFolder ? 'folder' : 'file', letter }), 'danger');
        else if (found.isFolder) toast(tr('toasts.failedToCopyMPQFolder', 'Failed to copy the patch folder.'), 'danger');
        else throw error;
        throw new Stop(error);
      }
      await this.removeQuietly(tempDir);
      tempDir = null;

      step(tr('addons.installationSteps.creatingTrackingFile', 'Creating tracking file...'), 95, 'installing');
      await writeModRecord(files, dataDir, { id: mod.id, title, mpq_letter: letter, mpq_file: patchFileName(letter), installed_date: new Date(this.now()).toISOString() });

      step(tr('addons.installationSteps.finalizingInstallation', 'Finalizing installation...'), 100, 'installing');
      downloads?.updateDownload(downloadId, { status: 'completed' });
      setTimeout(() => (downloads?.completeDownload ? downloads.completeDownload(downloadId) : downloads?.removeDownload(downloadId)), 600);
      await this.removeQuietly(archive);
      archive = null;
      void this.countClientModInstall(mod.id);
      toast(
        reinstall ? tr('toasts.modReinstalled', '"{{modTitle}}" reinstalled.', { modTitle: title }) : tr('toasts.modInstalled', '"{{modTitle}}" installed.', { modTitle: title }),
        'success',
      );
    } catch (error) {
      const reason = error instanceof Stop ? error.reason : error;
      const message = failureText(reason, tr);
      // However the user was told, the entry ends as failed: a row that just vanishes reads as done.
      downloads?.updateDownload(downloadId, { status: 'error', step: `Error: ${message}` });
      setTimeout(() => downloads?.removeDownload(downloadId), 5000);
      if (error instanceof Stop) {
        // Already told.
      } else if (isPermissionFailure(error) && o.onPermissionError) {
        o.onPermissionError(error);
      } else {
        console.error('[Mods] install failed:', error);
        toast(tr('toasts.modInstallationFailed', 'Mod installation failed: {{error}}', { error: message }), 'danger');
      }
    } finally {
      await this.removeQuietly(tempDir);
      await this.removeQuietly(archive);
      o.setDownloading?.(false);
      o.setInstallingModId?.(null);
      o.setInstallingModStep?.(null);
      o.setProgress?.(0);
    }
  }

  private imageOf(mod: ClientMod): string {
    if (typeof mod.featured_image_url === 'string' && mod.featured_image_url) return mod.featured_image_url;
    const media = mod.featured_media;
    const base = this.deps.mediaBaseUrl?.() ?? '';
    if (media && /^\d+$/.test(String(media)) && base) return `${base.replace(/\/+$/, '')}/wp-json/wp/v2/media/${String(media)}`;
    return DEFAULT_MOD_IMAGE;
  }

  private async removeQuietly(path: string | null): Promise<void> {
    if (!path) return;
    try {
      if (await this.deps.files.fileExists(path)) await this.deps.files.deleteFolder(path);
    } catch (error) {
      console.error('[Mods] Could not remove a temporary item:', path, error);
    }
  }

  // Answers 'deleted', 'permission' or 'failed'; the page shows the toast and rescans.
  async deleteClientMod(gameDir: string | null | undefined, mod: ClientMod, record: { id?: unknown; mpq_file?: string; mpq_letter?: string } | null | undefined): Promise<'deleted' | 'permission' | 'failed'> {
    const { files } = this.deps;
    const gameFolder = modGameFolder(gameDir);
    if (!gameFolder) return 'failed';
    const dataDir = pathJoin(gameFolder, 'Data');
    try {
      const letter = normalizeMpqLetter(record?.mpq_letter);
      const stored = typeof record?.mpq_file === 'string' && /^patch-[a-z]\.mpq$/i.test(record.mpq_file) ? record.mpq_file : null;
      const name = stored ?? (letter ? patchFileName(letter) : null);
      if (name) {
        const path = pathJoin(dataDir, name);
        if (await files.fileExists(path)) {
          try {
            await files.deleteFolder(path);
          } catch (first) {
            try {
              await files.deleteFile(path);
            } catch (error) {
              console.error('Error deleting MPQ:', error);
              throw first;
            }
          }
        }
      }
      const recordPath = modRecordPath(dataDir, mod.id);
      if (await files.fileExists(recordPath)) await files.deleteFile(recordPath);
      return 'deleted';
    } catch (error) {
      console.error('[Mods] delete failed:', error);
      return isPermissionFailure(error) ? 'permission' : 'failed';
    }
  }

  checkInstalledMods(gameFolder: string | null | undefined): Promise<InstalledMods> {
    return checkInstalledMods(this.deps.files, gameFolder);
  }
}
