// The native "addon-download-progress" events, bound once on first use and handed to the
// download that asked for them by its progress id.
import { listen } from '../../bridge/channel';

export const DOWNLOAD_PROGRESS_EVENT = 'addon-download-progress';

export interface DownloadProgress {
  id: string;
  loaded: number;
  total: number;
  percent: number;
}

type Listen = (event: string, handler: (e: { payload: unknown }) => void) => Promise<unknown>;
type Handler = (progress: DownloadProgress) => void;

function parse(payload: unknown): DownloadProgress | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as Record<string, unknown>;
  if (p.id === undefined || p.id === null) return null;
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  return { id: String(p.id), loaded: num(p.loaded), total: num(p.total), percent: num(p.percent) };
}

export class DownloadProgressHub {
  private bound = false;
  private binding: Promise<void> | null = null;
  private readonly handlers = new Map<string, Set<Handler>>();
  private readonly fallbacks = new Set<Handler>();

  constructor(private readonly listenFn: Listen = listen as Listen) {}

  // A failure to bind is logged and tried again by the next download.
  ensureBound(logPrefix = '[Classic]'): Promise<void> {
    if (this.bound) return Promise.resolve();
    if (!this.binding) {
      this.binding = this.listenFn(DOWNLOAD_PROGRESS_EVENT, (e) => this.dispatch(e?.payload))
        .then(() => {
          this.bound = true;
        })
        .catch((error) => {
          console.warn(`${logPrefix} download progress bridge unavailable:`, error);
        })
        .finally(() => {
          this.binding = null;
        });
    }
    return this.binding;
  }

  watch(id: string, handler: Handler): () => void {
    let set = this.handlers.get(id);
    if (!set) this.handlers.set(id, (set = new Set()));
    set.add(handler);
    return () => {
      set!.delete(handler);
      if (set!.size === 0) this.handlers.delete(id);
    };
  }

  // Binds, hands the progress of download `id` to `handler` while `task` runs, and lets go after.
  async follow<T>(id: string, handler: Handler, task: () => Promise<T>, logPrefix?: string): Promise<T> {
    await this.ensureBound(logPrefix);
    const stop = this.watch(id, handler);
    try {
      return await task();
    } finally {
      stop();
    }
  }

  // Events for no watched download (a slot update of an addon, for example).
  watchAll(handler: Handler): () => void {
    this.fallbacks.add(handler);
    return () => this.fallbacks.delete(handler);
  }

  dispatch(payload: unknown): void {
    const progress = parse(payload);
    if (!progress) return;
    for (const h of [...(this.handlers.get(progress.id) ?? []), ...this.fallbacks]) {
      try {
        h(progress);
      } catch (error) {
        console.error('[Downloads] progress handler failed:', error);
      }
    }
  }
}

export const downloadProgressHub = new DownloadProgressHub();
