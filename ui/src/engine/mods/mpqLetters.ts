// Patch letters in the game's Data folder: "patch-{L}.MPQ", one letter A–Z per patch, as a file
// or as a folder of that name.
import type { NativeBridgeMembers } from '../../bridge/facade';
import { pathJoin } from '../../bridge/paths';

export type MpqFiles = Pick<NativeBridgeMembers, 'fileExists' | 'readDirAndFiles'>;

export const LETTERS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'.split('');
const PATCH_NAME = /^patch-([a-z])\.mpq$/i;

// Exactly one letter A–Z (either case); answers it in upper case, else null.
export function normalizeMpqLetter(value: unknown): string | null {
  const text = typeof value === 'string' ? value.trim().toUpperCase() : '';
  return /^[A-Z]$/.test(text) ? text : null;
}

export function patchFileName(letter: string): string {
  return `patch-${letter.toUpperCase()}.MPQ`;
}

export function patchLetterOf(name: string): string | null {
  const m = PATCH_NAME.exec(name);
  return m ? m[1]!.toUpperCase() : null;
}

export async function freeMpqLetters(files: MpqFiles, dataDir: string): Promise<string[]> {
  const used = new Set<string>();
  try {
    const { files: names, directories } = await files.readDirAndFiles(dataDir);
    for (const name of [...names, ...directories]) {
      const letter = patchLetterOf(name);
      if (letter) used.add(letter);
    }
  } catch (error) {
    console.error('[Kestrova] Could not list Data for patch letters:', error);
  }
  return LETTERS.filter((l) => !used.has(l));
}

export interface MpqTarget {
  exists: boolean;
  fileName?: string;
  filePath?: string;
  isFolder?: boolean;
}

export async function findMpqTarget(files: MpqFiles, dataDir: string, letter: string): Promise<MpqTarget> {
  const valid = normalizeMpqLetter(letter);
  if (!valid) return { exists: false };
  let listing: { files: string[]; directories: string[] } = { files: [], directories: [] };
  try {
    listing = await files.readDirAndFiles(dataDir);
  } catch {
    // The exists checks below still answer.
  }
  for (const name of [patchFileName(valid), `patch-${valid.toLowerCase()}.mpq`]) {
    const path = pathJoin(dataDir, name);
    if (await files.fileExists(path)) return { exists: true, fileName: name, filePath: path, isFolder: listing.directories.includes(name) };
  }
  const folder = listing.directories.find((d) => patchLetterOf(d) === valid);
  if (folder) return { exists: true, fileName: folder, filePath: pathJoin(dataDir, folder), isFolder: true };
  return { exists: false };
}

// The archive's patch: a top-level .MPQ file, else a top-level patch-X.MPQ folder.
export async function findArchiveMpq(files: MpqFiles, folder: string): Promise<{ path: string; isFolder: boolean } | null> {
  const { files: names, directories } = await files.readDirAndFiles(folder);
  const file = names.find((n) => n.toLowerCase().endsWith('.mpq'));
  if (file) return { path: pathJoin(folder, file), isFolder: false };
  const dir = directories.find((d) => patchLetterOf(d) !== null);
  return dir ? { path: pathJoin(folder, dir), isFolder: true } : null;
}

const SLUGS: Record<string, string> = {
  vanilla: 'vanilla',
  tbc: 'the-burning-crusade',
  wotlk: 'wrath-of-the-lich-king',
  cata: 'cataclysm',
  cataclysm: 'cataclysm',
  mop: 'mists-of-pandaria',
  legion: 'legion',
};

export function expansionModSlug(expansion: string | null | undefined): string | null {
  const key = String(expansion ?? '').toLowerCase().replace('-classic', '');
  return SLUGS[key] ?? null;
}
