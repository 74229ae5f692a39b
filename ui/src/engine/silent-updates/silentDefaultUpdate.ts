// Updating one default-client addon in the background through the pages' own engines, which
// stage the old folders and put them back when the new ones cannot be placed.
import { folderPairs, type CatalogAddon, type RepoFingerprint } from '../catalog/types';
import type { DownloadsController } from '../downloads/DownloadsStore';
import { translator } from '../install/types';
import type { InstallOptions, RepoInstallOptions } from '../install';
import type { InstallQueueEntry, InstallSlotFields } from '../install-queue/AddonInstallQueue';
import { mainFolderOf, slotOfRepoInstall } from '../install/identity';
import type { InstalledAddonEntry, InstalledAddons } from '../scan/types';
import { entryTitle } from './defaultSelection';
import { SILENT_PREFIX } from './SilentUpdatePass';
import type { PassContext, SilentServer } from './types';

export const FAILED_ENTRY_REMOVE_MS = 3_000;
const DEFAULT_IMAGE = 'public/default-image.jpg';

export interface DefaultUpdateDeps {
  installAddon(addon: CatalogAddon, event: null, reinstall: boolean, skipCheck: boolean, options: InstallOptions): Promise<unknown>;
  updateRepoAddon(entry: Record<string, unknown>, options: RepoInstallOptions): Promise<void>;
  acquireInstallSlot(id: string, fields: InstallSlotFields): boolean;
  releaseInstallSlot(id: string, fields?: InstallSlotFields): void;
  installSlots(): InstallQueueEntry[];
  fingerprint(owner: string, repo: string, gitRef?: string | null): Promise<RepoFingerprint>;
  mediaUrl(mediaId: unknown): string | null;
  now(): number;
  yieldToPage(): Promise<void>;
}

const isRepoInstall = (entry: InstalledAddonEntry) => entry.repoImport === true || (entry as { repo_import?: unknown }).repo_import === 'true';

// A list gives its numbers; a serialised PHP array the values of its "i:" pairs.
export function parseSerializedPHPArray(value: unknown): number[] {
  if (Array.isArray(value)) return value.map(Number).filter((n) => Number.isFinite(n));
  if (typeof value !== 'string') return [];
  return [...value.matchAll(/i:\d+;i:(\d+);/g)].map((m) => Number(m[1]));
}

function imageOf(entry: InstalledAddonEntry, mediaUrl: DefaultUpdateDeps['mediaUrl']): string {
  if (typeof entry.featured_image === 'string' && entry.featured_image) return entry.featured_image;
  return mediaUrl((entry as { featured_media?: unknown }).featured_media) ?? DEFAULT_IMAGE;
}

function failEntry(downloads: DownloadsController | null | undefined, id: string, error: unknown) {
  downloads?.updateDownload(id, { status: 'error', step: (error as { message?: string } | null)?.message ?? String(error) });
  setTimeout(() => downloads?.removeDownload(id), FAILED_ENTRY_REMOVE_MS);
}

export async function updateDefaultAddonSilently(
  deps: DefaultUpdateDeps,
  entry: InstalledAddonEntry,
  server: SilentServer,
  gameDir: string,
  installed: InstalledAddons,
  context: PassContext,
): Promise<boolean> {
  if (entry.disableUpdates) return false;
  const tr = translator(context.t);
  const serverName = server.s_name || tr('common.unknown', 'Unknown');
  const downloads = context.downloadsContext;
  const title = entryTitle(entry);

  if (isRepoInstall(entry)) {
    const repo = { ...entry, repoImport: true };
    // The page is updating it or switching its branch: that run brings it up to date.
    if (slotOfRepoInstall(deps.installSlots(), repo, gameDir)) return false;
    const id = `${SILENT_PREFIX}repo-${entry.id || title}-${deps.now()}`;
    const image = imageOf(entry, deps.mediaUrl);
    // Like any other update it counts against the three installs, and the page sees it run.
    const slot = `${SILENT_PREFIX}${entry.id || mainFolderOf(entry) || title}-${deps.now()}`;
    const took = deps.acquireInstallSlot(slot, { gameDir, silent: true, folderNames: folderPairs(entry).map((p) => p.name) } as InstallSlotFields);
    downloads?.addDownload(id, { type: 'addon', name: title, image, serverName, status: 'downloading', progress: 0, step: tr('addons.installationSteps.preparingUpdate', 'Preparing update...'), startTime: deps.now() });
    try {
      await deps.yieldToPage();
      await deps.updateRepoAddon(entry as unknown as Record<string, unknown>, {
        gameDir,
        currentExpansion: server.s_version ?? null,
        t: context.t,
        silent: true,
        skipRefresh: true,
        installedAddons: installed,
        fetchGitHubFingerprint: deps.fingerprint,
      });
      downloads?.completeDownload(id, { name: title, image, serverName, type: 'addon' });
      return true;
    } catch (error) {
      failEntry(downloads, id, error);
      throw error;
    } finally {
      if (took) deps.releaseInstallSlot(slot, { gameDir } as InstallSlotFields);
    }
  }

  const main = folderPairs(entry).find((p) => p.main)?.name;
  if (!main) throw new Error(`Main folder missing for ${title}`);
  const slot = `${SILENT_PREFIX}${entry.id || main}-${deps.now()}`;
  const took = deps.acquireInstallSlot(slot, { addonId: entry.id, gameDir, silent: true } as InstallSlotFields);
  try {
    await deps.installAddon(entry, null, true, false, {
      gameDir,
      currentExpansion: server.s_version ?? null,
      serverId: server.s_id ?? null,
      serverName,
      downloadsContext: downloads ?? null,
      t: context.t,
      installedAddons: installed,
      silent: true,
      skipRefresh: true,
      normalizeTitle: (text) => text.trim().toLowerCase(),
      fetchGitHubFingerprint: deps.fingerprint,
      queuedAddons: [],
      parseSerializedPHPArray,
      findChildAddons: () => [],
      findParentAddons: () => [],
      allAddons: [],
      onPermissionError: null,
      showToastMessage: () => undefined,
      setDownloading: () => undefined,
      setInstallingAddonId: () => undefined,
      setInstallingAddonStep: () => undefined,
      setProgress: () => undefined,
    });
    return true;
  } catch (error) {
    console.error('[SilentUpdates] Silent install failed:', title, error);
    throw error;
  } finally {
    if (took) deps.releaseInstallSlot(slot, { gameDir, addonId: entry.id } as InstallSlotFields);
  }
}
