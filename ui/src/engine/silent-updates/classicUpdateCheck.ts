// Which newer CurseForge file a classic tracking record should move to. A record that tracks a
// release stays on releases; any other record takes the newest file of the best release type.
import type { CurseForgeVersionEntry } from '../curseforge/versionTable';

export interface CurseForgeFile {
  id: number;
  displayName?: string;
  fileName?: string;
  releaseType?: number;
  gameVersions?: string[];
  downloadUrl?: string | null;
  fileFingerprint?: unknown;
  fileLength?: unknown;
  modules?: unknown;
  dependencies?: unknown;
  [key: string]: unknown;
}

export interface ClassicRecord {
  id?: number | string;
  name?: string;
  title?: string;
  fileId?: number;
  releaseType?: number;
  gameVersions?: string[];
  disableUpdates?: boolean;
  [key: string]: unknown;
}

export type GetAddonFiles = (addonId: number, typeId: number | null, gameVersion: string | null) => Promise<CurseForgeFile[]>;

export function targetGameVersion(tracked: readonly string[], table: CurseForgeVersionEntry): string {
  if (tracked.length === 1) return tracked[0]!;
  return table.versions.find((v) => tracked.includes(v)) ?? table.versions[0]!;
}

export function pickClassicUpdate(files: readonly CurseForgeFile[], record: ClassicRecord, target: string): CurseForgeFile | null {
  const trackedId = Number(record.fileId);
  const fitting = files
    .filter((f) => Array.isArray(f.gameVersions) && f.gameVersions.includes(target))
    .sort((a, b) => (a.releaseType ?? 3) - (b.releaseType ?? 3) || b.id - a.id);
  const newer = (f: CurseForgeFile) => f.id > trackedId;
  if (record.releaseType === 1) return fitting.find((f) => f.releaseType === 1 && newer(f)) ?? null;
  return fitting.find(newer) ?? null;
}

export async function findClassicUpdate(
  record: ClassicRecord,
  table: CurseForgeVersionEntry | undefined,
  getAddonFiles: GetAddonFiles,
): Promise<{ file: CurseForgeFile; target: string } | null> {
  if (record.disableUpdates === true || !table) return null;
  const id = Number(record.id);
  if (!Number.isFinite(id) || id <= 0 || !Number.isFinite(Number(record.fileId)) || !record.fileId) return null;
  const target = targetGameVersion(Array.isArray(record.gameVersions) ? record.gameVersions : [], table);
  let files = await getAddonFiles(id, null, target);
  if (files.length === 0) files = await getAddonFiles(id, table.typeId, null);
  if (files.length === 0) files = await getAddonFiles(id, null, null);
  if (files.length === 0) return null;
  const file = pickClassicUpdate(files, record, target);
  return file ? { file, target } : null;
}
