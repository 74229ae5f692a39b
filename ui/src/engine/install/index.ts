// The page's install engine and repository installer, wired to the bridge, the backend client,
// the GitHub commands and the global extraction chain.
import axios from 'axios';
import { AppConfig } from '../../bridge/appConfig';
import { commands } from '../../bridge/commands';
import { nativeBridge } from '../../bridge/facade';
import { downloadProgressHub } from '../downloads/progressEvents';
import { resolveRepoDownloadTarget } from '../github';
import { installSlotCount, runExclusive } from '../install-queue/AddonInstallQueue';
import { AddonInstallEngine } from './AddonInstallEngine';
import { RepoInstaller } from './RepoInstaller';
import { installSelectedAddon as installSelected, markFolderAsCustom as markCustom, type CustomMarkRequest, type SelectionInstallRequest } from './selectionInstall';
import { undoRegistry } from './undoRegistry';

async function downloadZipball(owner: string, repo: string, gitRef: string): Promise<string> {
  const path = await commands.github_download_zipball(owner, repo, gitRef);
  if (typeof path !== 'string' || !path) throw new Error('GitHub download answered no archive path.');
  return path;
}

const shared = {
  files: nativeBridge,
  downloadZipball,
  resolveRepoTarget: resolveRepoDownloadTarget,
  runExclusive,
  undo: undoRegistry,
};

export const addonInstallEngine = new AddonInstallEngine({
  ...shared,
  http: axios,
  getBackendUrl: () => AppConfig.getBackendUrl(),
  installSlotCount,
  progress: downloadProgressHub,
});

export const repoInstaller = new RepoInstaller(shared);

export const installSelectedAddon = (request: SelectionInstallRequest) => installSelected({ ...shared, progress: downloadProgressHub }, request);
export const markFolderAsCustom = (request: CustomMarkRequest) => markCustom(shared, request);

export const installAddon = addonInstallEngine.installAddon.bind(addonInstallEngine);
export const cleanStaleArchives = addonInstallEngine.cleanStaleArchives.bind(addonInstallEngine);
export const removeDownloadedArchive = addonInstallEngine.removeDownloadedArchive.bind(addonInstallEngine);
export const countAddonDownload = addonInstallEngine.countAddonDownload.bind(addonInstallEngine);
export const installRepoAddon = repoInstaller.installRepoAddon.bind(repoInstaller);
export const updateRepoAddon = repoInstaller.updateRepoAddon.bind(repoInstaller);

export { sanitizeFileName } from './fileNames';
export { canonicalFolderName, hasMultipleSubfolders } from './placement';
export { detectRepoAddonFolders, locateRepoAddonFolders, placeRepoFolders, REPO_TEMP_PREFIX } from './RepoInstaller';
export type { RepoAddonFolder } from './RepoInstaller';
export { deleteAddon, deleteAddons, confirmNestedDelete, stageWithUndo, findAddonFolders } from './undoableDelete';
export type { DeleteContext, UndoDeleteSeams } from './undoableDelete';
export { undoRegistry, UndoRegistry } from './undoRegistry';
export { compareVersions } from './versions';
export type { InstallOptions, DeleteModalData } from './AddonInstallEngine';
export type { RepoInstallOptions } from './RepoInstaller';
export { INVALID_INSTALL_PATH, NO_SOURCE_URL } from './selectionInstall';
export type { SelectionInstallRequest } from './selectionInstall';
