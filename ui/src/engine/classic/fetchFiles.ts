// The files request of an install: retried with growing pauses when the API answers nothing,
// first with the expansion's version type, then without it.
import { normalizeFiles, type CurseForgeService } from './CurseForgeService';
import { messageOf } from '../install/types';
import type { CurseForgeFile } from './types';

export type Sleeper = (ms: number) => Promise<void>;

export interface FetchStepReporter {
  retrying(kind: 'retryingAPICall' | 'retryingAfterError' | 'retryingWithoutFilter', attempt: number, maxRetries: number): void;
}

export interface FetchFilesArgs {
  service: Pick<CurseForgeService, 'getAddonFiles'>;
  addonId: number;
  typeId: number;
  expansion: string;
  collected: readonly CurseForgeFile[];
  sleep: Sleeper;
  report?: FetchStepReporter;
}

export const COLLECTED_ATTEMPTS = 1;
export const COLLECTED_DELAY_MS = 500;
export const UNCOLLECTED_ATTEMPTS = 5;
export const UNCOLLECTED_DELAY_MS = 5000;

export async function fetchInstallFiles(a: FetchFilesArgs): Promise<CurseForgeFile[]> {
  const hasCollected = a.collected.length > 0;
  const attempts = hasCollected ? COLLECTED_ATTEMPTS : UNCOLLECTED_ATTEMPTS;
  const delay = hasCollected ? COLLECTED_DELAY_MS : UNCOLLECTED_DELAY_MS;
  let lastError: unknown = null;

  const loop = async (typeId: number | null, emptyKind: 'retryingAPICall' | 'retryingWithoutFilter') => {
    for (let n = 1; n <= attempts; n++) {
      let failed = false;
      try {
        const answer = await a.service.getAddonFiles(a.addonId, typeId);
        if (answer.length > 0) return answer;
      } catch (error) {
        lastError = error;
        failed = true;
      }
      if (n < attempts) {
        a.report?.retrying(failed ? 'retryingAfterError' : emptyKind, n + 1, attempts);
        await a.sleep(delay * 1.5 ** (n - 1));
      }
    }
    return [] as Record<string, unknown>[];
  };

  let list = await loop(a.typeId, 'retryingAPICall');
  if (list.length === 0) list = await loop(null, 'retryingWithoutFilter');

  const merged = list.map((f) => ({ ...f }));
  for (const c of a.collected) {
    const same = merged.find((f) => Number(f.id) === c.id);
    if (same) {
      if (!same.fileName) same.fileName = c.fileName;
    } else merged.push({ ...c });
  }
  const files = normalizeFiles(merged);
  if (files.length === 0) {
    if (lastError) {
      const message = messageOf(lastError);
      throw new Error(
        `Failed to fetch addon files after ${attempts} attempts: ${message}. This appears to be a CurseForge API issue - please try again in a few minutes.`,
      );
    }
    throw new Error(
      `No files available for ${a.expansion} after ${attempts} attempts. This may be a temporary CurseForge API issue - please try again in a few minutes.`,
    );
  }
  return files;
}
