// The classic clients' CurseForge game-version types and versions, newest first: one table for
// the whole page, kept beside the CurseForge service.
import { CurseForgeVersionTable, type CurseForgeVersionEntry } from '../curseforge/versionTable';

export { CurseForgeVersionTable };
export type ClassicVersionEntry = CurseForgeVersionEntry;

export function versionEntryOf(expansion: string | null | undefined): ClassicVersionEntry | null {
  if (!expansion || !Object.prototype.hasOwnProperty.call(CurseForgeVersionTable, expansion)) return null;
  return CurseForgeVersionTable[expansion] ?? null;
}

export function isClassicExpansion(expansion: string | null | undefined): boolean {
  return typeof expansion === 'string' && expansion.endsWith('-classic');
}
