// The mods page's engine, wired to the bridge and the backend transport.
import axios from 'axios';
import { AppConfig } from '../../bridge/appConfig';
import { nativeBridge } from '../../bridge/facade';
import { BACKEND_URL } from '../../generated/buildSettings';
import { downloadProgressHub } from '../downloads/progressEvents';
import { runExclusive } from '../install-queue/AddonInstallQueue';
import { ClientModInstaller } from './ClientModInstaller';

export const clientModInstaller = new ClientModInstaller({
  files: nativeBridge,
  progress: downloadProgressHub,
  post: (url) => axios.post(url),
  getBackendUrl: () => AppConfig.getBackendUrl(),
  // A download entry without an image URL shows the media record of the service's own site.
  mediaBaseUrl: () => BACKEND_URL,
  runExclusive: (task) => runExclusive(task),
});

export const installClientMod = clientModInstaller.installClientMod.bind(clientModInstaller);
export const deleteClientMod = clientModInstaller.deleteClientMod.bind(clientModInstaller);
export const checkInstalledMods = clientModInstaller.checkInstalledMods.bind(clientModInstaller);
export const cleanTempModFolders = clientModInstaller.cleanTempModFolders.bind(clientModInstaller);
export const countClientModInstall = clientModInstaller.countClientModInstall.bind(clientModInstaller);
export const freeMpqLetters = (dataDir: string) => freeLetters(nativeBridge, dataDir);
export const findMpqTarget = (dataDir: string, letter: string) => findTarget(nativeBridge, dataDir, letter);
export const findArchiveMpq = (folder: string) => findArchive(nativeBridge, folder);

import { findArchiveMpq as findArchive, findMpqTarget as findTarget, freeMpqLetters as freeLetters } from './mpqLetters';
export { expansionModSlug, normalizeMpqLetter, patchFileName } from './mpqLetters';
export { modField, modGameFolder, modTitle } from './ClientModInstaller';
export type { ClientMod, ConflictRecord, ModInstallOptions } from './ClientModInstaller';
export type { InstalledMod, InstalledMods } from './modTracking';
