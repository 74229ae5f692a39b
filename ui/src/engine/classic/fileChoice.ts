// Which CurseForge file to install: releases before betas before alphas, then the newest.
import type { ClassicVersionEntry } from './versionTable';

export interface RankedFile {
  id: number;
  releaseType?: unknown;
  fileDate?: unknown;
  downloadCount?: unknown;
  gameVersions?: unknown;
  [key: string]: unknown;
}

export const RELEASE = 1;
export const BETA = 2;

function rank(releaseType: unknown): number {
  switch (Number(releaseType)) {
    case 1:
      return 3;
    case 2:
      return 2;
    case 3:
      return 1;
    default:
      return 0;
  }
}

const time = (value: unknown) => {
  const t = typeof value === 'string' || typeof value === 'number' ? new Date(value).getTime() : NaN;
  return Number.isFinite(t) ? t : 0;
};

export function compareFiles(a: RankedFile, b: RankedFile): number {
  return (
    rank(b.releaseType) - rank(a.releaseType) ||
    time(b.fileDate) - time(a.fileDate) ||
    (Number(b.downloadCount) || 0) - (Number(a.downloadCount) || 0) ||
    (Number(b.id) || 0) - (Number(a.id) || 0)
  );
}

export function sortFiles<T extends RankedFile>(files: readonly T[]): T[] {
  return [...files].sort(compareFiles);
}

export function versionsOf(file: RankedFile): string[] {
  return Array.isArray(file.gameVersions) ? file.gameVersions.map(String) : [];
}

const isRelease = (f: RankedFile) => Number(f.releaseType) === RELEASE;
const isBeta = (f: RankedFile) => Number(f.releaseType) === BETA;

export interface InstallChoice {
  expansion: string;
  entry: ClassicVersionEntry;
  targetVersion?: string | null;
  // The tracked release type of the addon when this is a reinstall.
  trackedReleaseType?: unknown;
}

// The file an install takes; throws the user-facing reason when none fits.
export function chooseInstallFile<T extends RankedFile>(files: readonly T[], c: InstallChoice): T {
  const sorted = sortFiles(files);
  if (c.targetVersion) {
    const matching = sorted.filter((f) => versionsOf(f).includes(c.targetVersion!));
    if (matching.length === 0) throw new Error(`No files available for version ${c.targetVersion}`);
    return matching[0]!;
  }
  const compatible = sorted.filter((f) => versionsOf(f).some((v) => c.entry.versions.includes(v)));
  if (compatible.length === 0) {
    const all = [...new Set(sorted.flatMap(versionsOf))].join(', ');
    throw new Error(
      `No compatible files found for ${c.expansion}. Available versions: ${all}. This addon may not support ${c.expansion} yet.`,
    );
  }
  const tracked = Number(c.trackedReleaseType);
  if (tracked === RELEASE) return compatible.find(isRelease) ?? compatible[0]!;
  if (tracked === BETA) return compatible.find((f) => isRelease(f) || isBeta(f)) ?? compatible[0]!;
  return compatible[0]!;
}

// The newer file an update check offers, honouring the tracked release type; null for none.
export function findUpdateCandidate<T extends RankedFile>(files: readonly T[], storedFileId: number, storedReleaseType: unknown): T | null {
  const stored = Number(storedReleaseType);
  const allowed = (f: RankedFile) => (stored === RELEASE ? isRelease(f) : stored === BETA ? isRelease(f) || isBeta(f) : true);
  return sortFiles(files).find((f) => Number(f.id) > storedFileId && allowed(f)) ?? null;
}

// A version change: the first release, else the first beta, else the first file.
export function chooseVersionChangeFile<T extends RankedFile>(files: readonly T[]): T | null {
  const sorted = sortFiles(files);
  return sorted.find(isRelease) ?? sorted.find(isBeta) ?? sorted[0] ?? null;
}

// The version an update check aims at, from the record's stored game versions.
export function updateTargetVersion(stored: readonly string[] | undefined, entry: ClassicVersionEntry): string | undefined {
  const list = Array.isArray(stored) ? stored.map(String) : [];
  if (list.length === 1) return list[0];
  const listed = entry.versions.find((v) => list.includes(v));
  return listed ?? entry.versions[0];
}
