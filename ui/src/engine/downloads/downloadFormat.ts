// The figures of an ongoing download row: sizes, speed and remaining time.
import type { DownloadEntry } from './DownloadsStore';

const UNITS = ['B', 'KB', 'MB', 'GB'];

export function formatBytes(bytes: number | null | undefined): string {
  if (!bytes || !Number.isFinite(bytes) || bytes <= 0) return '0 B';
  const index = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), UNITS.length - 1);
  const value = Math.round((bytes / 1024 ** Math.max(index, 0)) * 100) / 100;
  return `${value} ${UNITS[Math.max(index, 0)]}`;
}

type Timing = Pick<DownloadEntry, 'downloadedBytes' | 'totalBytes' | 'startTime'>;

// Bytes per second since the start; 0 when unknown.
export function downloadSpeed(d: Timing, now: number): number {
  const seconds = (now - (d.startTime ?? 0)) / 1000;
  if (!d.downloadedBytes || !d.startTime || seconds <= 0) return 0;
  return d.downloadedBytes / seconds;
}

export function formatSpeed(d: Timing, now: number): string {
  const speed = downloadSpeed(d, now);
  return speed > 0 ? `${formatBytes(speed)}/s` : '0 B/s';
}

export type Translate = (key: string, params?: Record<string, unknown>) => string;

export function formatRemaining(d: Timing, now: number, t: Translate): string {
  const speed = downloadSpeed(d, now);
  if (!d.totalBytes || !d.downloadedBytes || !d.startTime || speed <= 0) return t('modals.downloads.calculating');
  const seconds = Math.round((d.totalBytes - d.downloadedBytes) / speed);
  if (seconds < 60) return t('modals.downloads.secondsRemaining', { seconds });
  return t('modals.downloads.timeRemaining', { minutes: Math.floor(seconds / 60), seconds: seconds % 60 });
}

// "4.77 MB / 9.54 MB • 488.28 KB/s • 10s remaining", or the percent when the size is unknown.
export function downloadFigures(d: DownloadEntry, now: number, t: Translate): string {
  if (!d.totalBytes) return `${d.progress ?? 0}%`;
  return `${formatBytes(d.downloadedBytes)} / ${formatBytes(d.totalBytes)} • ${formatSpeed(d, now)} • ${formatRemaining(d, now, t)}`;
}

// Without an announced size the bar still follows the bytes: it climbs towards 90 (half way at
// about 3 MB) and only the end of the body takes it further.
const UNSIZED_HALF_BYTES = 3 * 1024 * 1024;

// The percent of an archive download: loaded of total, or a guess from the bytes when the server
// sent no length.
export function archiveDownloadPercent(loaded: number, total: number): number {
  if (!(loaded > 0)) return 0;
  if (total > 0) return Math.min(100, Math.round((loaded * 100) / total));
  return Math.round(90 * (loaded / (loaded + UNSIZED_HALF_BYTES)));
}
