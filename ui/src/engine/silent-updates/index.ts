// Background updates wired to the bridge, the scan and the install engines; the servers store is
// handed in by the caller that starts them.
import { bytesToBase64 } from '../../bridge/base64';
import { commands } from '../../bridge/commands';
import { nativeBridge } from '../../bridge/facade';
import { stripExecutable } from '../addonsFolder';
import { AppConfig } from '../../bridge/appConfig';
import { getDownloadsController } from '../downloads/DownloadsStore';
import { curseForgeService } from '../classic';
import { resolveRepoDownloadTarget } from '../github';
import { installAddon, undoRegistry, updateRepoAddon } from '../install';
import { acquireInstallSlot, listInstallSlots, releaseInstallSlot, runExclusive } from '../install-queue/AddonInstallQueue';
import { scanInstalledAddons } from '../scan';
import { bridgeClassicFiles } from './bridgeClassicFiles';
import { applyClassicUpdate, readClassicRecords } from './classicUpdate';
import type { CurseForgeFile } from './classicUpdateCheck';
import { silentFingerprint } from './fingerprint';
import { silentScan } from './silentScan';
import { updateDefaultAddonSilently } from './silentDefaultUpdate';
import { SILENT_PREFIX, SilentUpdatePass, type RunPassArgs } from './SilentUpdatePass';
import { SilentUpdatesScheduler, type SchedulerCallbacks } from './SilentUpdatesScheduler';
import { SilentServerUpdater } from './serverUpdate';
import { getSilentUpdatesIntervalMs, isSilentUpdatesEnabled } from './settings';
import { yieldToPage } from './yieldToPage';

export * from './settings';
export type { PassResult } from './types';

// The service's site, for the media images of download entries; read when a session starts.
let siteBase = '';
function refreshSiteBase(): void {
  Promise.resolve()
    .then(() => AppConfig.getBackendUrl())
    .then((url) => (siteBase = String(url ?? '').replace(/\/+$/, '')))
    .catch(() => undefined);
}

const fingerprint = silentFingerprint((owner, repo, ref) => commands.github_fingerprint(owner, repo, ref));

const classicFiles = bridgeClassicFiles();

const serverUpdater = new SilentServerUpdater({
  gameFolder: (path) => stripExecutable(path),
  exists: (path) => commands.fs_exists(path).then((v) => v === true),
  yieldToPage,
  scan: silentScan(scanInstalledAddons, { fingerprint, resolveTarget: resolveRepoDownloadTarget }),
  updateDefaultAddon: (entry, server, gameDir, installed, context) =>
    updateDefaultAddonSilently(
      {
        installAddon: (addon, event, reinstall, skipCheck, options) => installAddon(addon, event, reinstall, skipCheck, options),
        updateRepoAddon: (e, options) => updateRepoAddon(e, options),
        acquireInstallSlot: (id, fields) => acquireInstallSlot(id, fields),
        releaseInstallSlot: (id, fields) => releaseInstallSlot(id, fields),
        installSlots: () => listInstallSlots(),
        fingerprint,
        mediaUrl: (id) => (siteBase && id ? `${siteBase}/wp-json/wp/v2/media/${String(id)}` : null),
        now: Date.now,
        yieldToPage,
      },
      entry,
      server,
      gameDir,
      installed,
      context,
    ),
  readClassicRecords: (gameDir) => readClassicRecords(nativeBridge, gameDir, (task) => runExclusive(task)),
  // Through the classic page's service, so the answer's records are checked the same way.
  getAddonFiles: async (id, typeId, version) => (await curseForgeService.getAddonFiles(id, typeId, version)) as CurseForgeFile[],
  applyClassicUpdate: (record, file, server, serverPath, target, context) =>
    applyClassicUpdate(
      {
        files: classicFiles,
        fetchArchive: async (url) => {
          const response = await fetch(url);
          return { ok: response.ok, statusText: response.statusText, base64: async () => bytesToBase64(new Uint8Array(await response.arrayBuffer())) };
        },
        now: Date.now,
        yieldToPage,
        runExclusive: (task) => runExclusive(task),
        undo: undoRegistry,
      },
      record,
      file,
      server,
      serverPath,
      target,
      context,
    ),
});

export type LoadServers = (user: unknown) => Promise<unknown>;
let loadServers: LoadServers | null = null;

const pass = new SilentUpdatePass({
  isEnabled: () => isSilentUpdatesEnabled(),
  loadServers: (user) => (loadServers ? loadServers(user) : Promise.reject(new Error('No servers store was given'))),
  updateServer: (server, context) => serverUpdater.update(server, context),
  yieldToPage,
  dispatch: (name, detail) => window.dispatchEvent(new CustomEvent(name, { detail })),
});

// An aborted pass takes its download entries with it.
function abortPass(): void {
  pass.abort();
  const downloads = getDownloadsController();
  for (const id of Object.keys(downloads?.downloads ?? {})) if (id.startsWith(SILENT_PREFIX)) downloads?.removeDownload(id);
}

const scheduler = new SilentUpdatesScheduler({
  isEnabled: () => isSilentUpdatesEnabled(),
  intervalMs: () => getSilentUpdatesIntervalMs(),
  runPass: (args) => pass.run(args),
  isPassRunning: () => pass.isRunning,
  abortPass,
  sharedDownloads: () => getDownloadsController(),
  events: window,
});

export interface SilentUpdatesStart extends SchedulerCallbacks {
  // The user's servers (the servers store's loadServers).
  loadServers: LoadServers;
}

export function startSilentUpdates({ loadServers: load, ...callbacks }: SilentUpdatesStart): void {
  loadServers = load;
  refreshSiteBase();
  scheduler.start(callbacks);
}
export const stopSilentUpdates = (): void => scheduler.stop();
export const runSilentUpdatePass = (args: RunPassArgs) => pass.run(args);
export const isSilentPassRunning = (): boolean => pass.isRunning;
