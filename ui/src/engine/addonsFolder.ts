// Where a game folder's AddOns live, and the game folder behind an executable path.
import { pathJoin, pathNormalize, pathResolve } from '../bridge/paths';

export interface AddonsDirResolver {
  resolveAddonsDir(directoryPath: string): Promise<string>;
}

// Cuts a trailing executable: "…/Wow.exe" gives its folder; "…/Wow.exe/" likewise.
export function stripExecutable(gamePath: string): string {
  let p = pathNormalize(pathResolve(gamePath));
  if (/\.exe$/i.test(p)) {
    const cut = Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\'));
    p = cut < 0 ? '' : p.slice(0, cut);
  } else {
    for (let i = 0; i < 2; i++) p = p.replace(/[/\\][^/\\]*\.exe[/\\]*$/i, '');
  }
  return p.replace(/[/\\]+$/, '');
}

// The one form in which install slots and scans name a game folder: no executable, no trailing
// separator. "/games/wow/Wow.exe", "/games/wow/" and "/games/wow" are one folder.
export function gameFolderKey(gamePath: string): string {
  const p = pathNormalize(pathResolve(gamePath));
  return stripExecutable(p) || p.replace(/[/\\]+$/, '') || p;
}

export async function resolveAddonsFolder(native: AddonsDirResolver, gamePath: string): Promise<string> {
  const gameDir = stripExecutable(gamePath);
  if (!gameDir) return pathNormalize('Interface/AddOns');
  try {
    const answer = await native.resolveAddonsDir(gameDir);
    if (answer) return pathNormalize(answer);
  } catch (error) {
    console.warn('[Kestrova] resolveAddonsDir failed, using fallback:', error);
  }
  return pathJoin(gameDir, 'Interface', 'AddOns');
}

// Text-only containment: no ".." component; equal, or below base + separator.
export function isPathInside(path: string, base: string): boolean {
  const parts = (p: string) => pathNormalize(p).replace(/\\/g, '/').replace(/\/+$/, '');
  const p = parts(path);
  const b = parts(base);
  if (!p || !b || p.split('/').includes('..') || b.split('/').includes('..')) return false;
  return p === b || p.startsWith(`${b}/`);
}
