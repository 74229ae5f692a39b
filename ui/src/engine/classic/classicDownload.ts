// Downloading a CurseForge file natively: each candidate URL in turn, progress scaled to 0..90.
import { storageSafeName } from '../install/fileNames';

export type DownloadZip = (url: string, fileName: string, progressId?: string | number | null) => Promise<string>;

// "cf-{id}-{ms}-{name}": the name's last segment with every run outside [A-Za-z0-9._-] as one "_".
export function classicArchiveName(addonId: unknown, now: number, name: unknown): string {
  const id = addonId === undefined || addonId === null || addonId === '' ? 'addon' : storageSafeName(String(addonId));
  const last = String(name || 'addon.zip').split(/[/\\]/).filter(Boolean).pop() || 'addon.zip';
  let cleaned = storageSafeName(last.replace(/[^A-Za-z0-9._-]+/g, '_').replace(/_+/g, '_'));
  if (!cleaned.toLowerCase().endsWith('.zip')) cleaned += '.zip';
  return `cf-${id}-${now}-${cleaned}`;
}

export async function downloadFirstAvailable(download: DownloadZip, urls: readonly string[], fileName: string, progressId: string): Promise<string> {
  if (urls.length === 0) throw new Error('Download URL not available');
  let last: unknown = null;
  for (const url of urls) {
    try {
      return await download(url, fileName, progressId);
    } catch (error) {
      last = error;
      console.warn('[Classic] download failed, trying the next address:', url, error);
    }
  }
  throw last;
}

const CHUNK = 128 * 1024;

export function downloadPercent(loaded: number, total: number, eventPercent: number, expectedBytes?: number | null): number {
  const clamp = (p: number) => Math.max(0, Math.min(90, p));
  const size = total > 0 ? total : Number(expectedBytes) || 0;
  if (size > 0) return clamp(Math.round((loaded / size) * 90));
  if (eventPercent > 0) return clamp(eventPercent);
  return Math.min(85, 5 + 3 * Math.floor(loaded / CHUNK));
}
