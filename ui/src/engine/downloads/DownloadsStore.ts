// The downloads list behind DownloadsProvider, free of React: downloads in progress with batched
// updates, and the history of the last 20 finished downloads kept in local storage.
export const MAX_FINISHED_DOWNLOADS = 20;
export const DOWNLOAD_FLUSH_MS = 150;
export const FINISHED_DOWNLOADS_KEY = 'kestrovaFinishedDownloads';
export const DEFAULT_DOWNLOAD_IMAGE = 'public/default-image.jpg';

export type DownloadStatus = 'downloading' | 'installing' | 'completed' | 'error';

export interface DownloadEntry {
  id: string;
  type: string;
  name: string;
  image?: string | number | null;
  serverName?: string;
  status: DownloadStatus | string;
  progress: number;
  step?: string;
  downloadedBytes?: number;
  totalBytes?: number;
  startTime: number;
  [key: string]: unknown;
}

export interface FinishedDownload {
  id: string;
  type: string;
  name: string;
  image: string | number;
  serverName: string;
  completedAt: number;
  status: 'completed';
}

export interface DownloadsState {
  downloads: Readonly<Record<string, DownloadEntry>>;
  finishedDownloads: readonly FinishedDownload[];
}

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

// What code outside React (background updates) uses to report downloads.
export interface DownloadsController {
  addDownload(id: string, data: Partial<DownloadEntry>): void;
  updateDownload(id: string, patch: Partial<DownloadEntry>): void;
  removeDownload(id: string): void;
  completeDownload(id: string, info?: Partial<FinishedDownload>): void;
  readonly downloads: Readonly<Record<string, DownloadEntry>>;
  readonly activeDownloads: DownloadEntry[];
}

export function isActiveDownload(d: DownloadEntry): boolean {
  return d.status === 'downloading' || d.status === 'installing';
}

function readHistory(storage: KeyValueStorage | null): FinishedDownload[] {
  if (!storage) return [];
  try {
    const raw = storage.getItem(FINISHED_DOWNLOADS_KEY);
    if (!raw) return [];
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? (parsed.slice(0, MAX_FINISHED_DOWNLOADS) as FinishedDownload[]) : [];
  } catch (error) {
    console.error('[Downloads] Failed to load finished downloads:', error);
    return [];
  }
}

export class DownloadsStore implements DownloadsController {
  private state: DownloadsState;
  private readonly pending = new Map<string, Partial<DownloadEntry>>();
  private flushTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly listeners = new Set<() => void>();
  private readonly now: () => number;

  constructor(
    private readonly storage: KeyValueStorage | null,
    now: () => number = Date.now,
  ) {
    this.now = now;
    this.state = { downloads: {}, finishedDownloads: readHistory(storage) };
  }

  getState = (): DownloadsState => this.state;

  get downloads(): Readonly<Record<string, DownloadEntry>> {
    return this.state.downloads;
  }

  get activeDownloads(): DownloadEntry[] {
    return Object.values(this.state.downloads).filter(isActiveDownload);
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private set(next: Partial<DownloadsState>): void {
    this.state = { ...this.state, ...next };
    for (const listener of [...this.listeners]) listener();
  }

  private setHistory(history: FinishedDownload[]): void {
    const kept = history.slice(0, MAX_FINISHED_DOWNLOADS);
    this.set({ finishedDownloads: kept });
    try {
      this.storage?.setItem(FINISHED_DOWNLOADS_KEY, JSON.stringify(kept));
    } catch (error) {
      console.error('[Downloads] Failed to persist finished downloads:', error);
    }
  }

  addDownload = (id: string, data: Partial<DownloadEntry> = {}): void => {
    if (!id) return;
    const entry = { ...data, id, startTime: data.startTime ?? this.now(), status: data.status ?? 'downloading' } as DownloadEntry;
    this.set({ downloads: { ...this.state.downloads, [id]: entry } });
  };

  updateDownload = (id: string, patch: Partial<DownloadEntry>): void => {
    if (!id) return;
    this.pending.set(id, { ...this.pending.get(id), ...patch });
    if (this.flushTimer === undefined) this.flushTimer = setTimeout(this.flush, DOWNLOAD_FLUSH_MS);
  };

  flush = (): void => {
    if (this.flushTimer !== undefined) clearTimeout(this.flushTimer);
    this.flushTimer = undefined;
    if (this.pending.size === 0) return;
    const next = { ...this.state.downloads };
    let changed = false;
    for (const [id, patch] of this.pending) {
      const current = next[id];
      if (!current) continue;
      const merged = { ...current, ...patch, id };
      // A finished download shows full, whatever a late patch of the same batch said.
      if (merged.status === 'completed') merged.progress = 100;
      next[id] = merged;
      changed = true;
    }
    this.pending.clear();
    if (changed) this.set({ downloads: next });
  };

  removeDownload = (id: string): void => {
    this.pending.delete(id);
    if (!(id in this.state.downloads)) return;
    const next = { ...this.state.downloads };
    delete next[id];
    this.set({ downloads: next });
  };

  completeDownload = (id: string, info: Partial<FinishedDownload> = {}): void => {
    this.flush();
    const shown = this.state.downloads[id];
    const completedAt = this.now();
    const row: FinishedDownload = {
      id: `${id}-finished-${completedAt}`,
      type: shown?.type || info.type || 'addon',
      name: shown?.name || info.name || 'Unknown',
      image: shown?.image || info.image || DEFAULT_DOWNLOAD_IMAGE,
      serverName: shown?.serverName || info.serverName || 'Unknown',
      completedAt,
      status: 'completed',
    };
    this.setHistory([row, ...this.state.finishedDownloads]);
    this.removeDownload(id);
  };

  clearFinishedDownloads = (): void => {
    this.setHistory([]);
  };

  removeFinishedDownload = (id: string): void => {
    this.setHistory(this.state.finishedDownloads.filter((row) => row.id !== id));
  };

  dispose(): void {
    if (this.flushTimer !== undefined) clearTimeout(this.flushTimer);
    this.flushTimer = undefined;
    this.pending.clear();
  }
}

// The process-wide controller, published while a DownloadsProvider is mounted.
let published: DownloadsController | null = null;

export function publishDownloadsController(controller: DownloadsController): void {
  published = controller;
}

export function withdrawDownloadsController(controller: DownloadsController): void {
  if (published === controller) published = null;
}

export function getDownloadsController(): DownloadsController | null {
  return published;
}
