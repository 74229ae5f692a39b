// The page's one scanner, wired to the bridge, the catalogue client and the install queue.
import axios from 'axios';
import { AppConfig } from '../../bridge/appConfig';
import { nativeBridge } from '../../bridge/facade';
import { catalogClient } from '../catalog';
import { listInstallSlots, runExclusive } from '../install-queue/AddonInstallQueue';
import { resolveAddonsFolder as resolveWith } from '../addonsFolder';
import { InstalledAddonScanner, type ScanOptions } from './InstalledAddonScan';

export const installedAddonScanner = new InstalledAddonScanner({
  files: nativeBridge,
  catalog: catalogClient,
  http: axios,
  getBackendUrl: () => AppConfig.getBackendUrl(),
  installSlots: listInstallSlots,
  runExclusive,
});

export const scanInstalledAddons = (gamePath: string, options?: ScanOptions) => installedAddonScanner.scanInstalledAddons(gamePath, options);
export const resolveAddonsFolder = (gamePath: string) => resolveWith(nativeBridge, gamePath);

export { writeWithPermissionFix, isPermissionError } from '../writeWithPermissionFix';
export { parseGitFingerprint } from '../tracking/trackingFileReader';
export { InstalledAddonScanner } from './InstalledAddonScan';
export type { ScanOptions, ScanDeps, ScanFiles } from './InstalledAddonScan';
export type { InstalledAddonEntry, InstalledAddons, SelectionGroup } from './types';
