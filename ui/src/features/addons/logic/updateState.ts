// Whether an installed addon needs an update, whether "Update All" takes it, and its row status.
import { archiveFileName, type CatalogAddon } from '../../../engine/catalog/types';
import { compareVersions } from '../../../engine/install/versions';

export interface UpdateFacts extends CatalogAddon {
  localVersion?: string;
  storedFilename?: string;
  corrupted?: boolean;
  disableUpdates?: boolean;
  repoImport?: boolean;
  repoNeedsUpdate?: boolean;
  gitNeedsUpdate?: boolean;
}

const catalogVersion = (e: UpdateFacts) => (typeof e.custom_fields?.version === 'string' ? e.custom_fields.version : '');

function fileChanged(e: UpdateFacts): boolean {
  const remote = archiveFileName(e.custom_fields?.file);
  return Boolean(e.storedFilename && remote && e.storedFilename !== remote);
}

export function needsUpdate(e: UpdateFacts): boolean {
  if (e.repoImport) return Boolean(e.repoNeedsUpdate || e.corrupted);
  return (
    compareVersions(catalogVersion(e), e.localVersion ?? '0.0.0') > 0 || fileChanged(e) || Boolean(e.corrupted) || Boolean(e.gitNeedsUpdate)
  );
}

function knownVersion(v: unknown): string | null {
  if (typeof v !== 'string') return null;
  const s = v.trim().replace(/^v/i, '');
  return s && s !== '0.0.0' && s.toLowerCase() !== 'custom' ? s : null;
}

// The stricter rule of "Update All" and its counter.
export function countsForUpdateAll(e: UpdateFacts): boolean {
  if (e.disableUpdates) return false;
  if (e.repoImport) return Boolean(e.repoNeedsUpdate);
  const remote = knownVersion(catalogVersion(e));
  if (!e.id || !remote) return false;
  const local = knownVersion(e.localVersion);
  const newer = local !== null && compareVersions(remote, local) > 0;
  return newer || fileChanged(e) || Boolean(e.corrupted) || Boolean(e.gitNeedsUpdate);
}

export type RowStatus =
  | { kind: 'disabled' }
  | { kind: 'update' }
  | { kind: 'queued' }
  | { kind: 'installing'; step: string; progress: number }
  | { kind: 'updated' };

export function rowStatus(e: UpdateFacts, s: { queued: boolean; installing: { step?: string; progress?: number } | null }): RowStatus {
  if (e.disableUpdates) return { kind: 'disabled' };
  if (s.installing) return { kind: 'installing', step: s.installing.step ?? '', progress: s.installing.progress ?? 0 };
  if (s.queued) return { kind: 'queued' };
  if (needsUpdate(e)) return { kind: 'update' };
  return { kind: 'updated' };
}
