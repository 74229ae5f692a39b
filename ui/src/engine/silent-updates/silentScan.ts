// The scan a background pass runs over one server. It hands the scan no fingerprint function of
// its own: the scan would then ask the default branch for entries that name no reference, while
// these checks follow the entry's reference, else the branch chosen for the server's expansion.
import { isPathInside } from '../addonsFolder';
import type { ScanOptions } from '../scan/InstalledAddonScan';
import { parseGitFingerprint } from '../tracking/trackingFileReader';
import type { InstalledAddons } from '../scan/types';
import { outdatedCheck, type OutdatedCheckDeps } from '../github/outdatedChecks';
import type { SilentServer } from './types';

export type ScanFn = (gameDir: string, options: ScanOptions) => Promise<InstalledAddons>;

export function silentScan(scan: ScanFn, checks: OutdatedCheckDeps) {
  return (gameDir: string, server: SilentServer): Promise<InstalledAddons> => {
    const expansion = String(server.s_version ?? '');
    return scan(gameDir, {
      silent: true,
      currentExpansion: expansion,
      isPathInsideDirectory: isPathInside,
      parseGitFingerprint: (text) => parseGitFingerprint(text) ?? '',
      checkIfGitHubOutdated: outdatedCheck(checks, expansion, false),
      checkIfRepoOutdated: outdatedCheck(checks, expansion, true),
      skippedAddonFolders: new Set(),
    });
  };
}
