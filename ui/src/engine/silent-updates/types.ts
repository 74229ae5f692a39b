import type { DownloadsController } from '../downloads/DownloadsStore';

export type Translate = (key: string, params?: Record<string, unknown>) => string;
export type ShowToast = (message: string, type?: string, options?: { duration?: number; actionLabel?: string | null; onAction?: (() => unknown) | null }) => unknown;

export const RETRY_AFTER_MS = 60_000;

export interface PassResult {
  updated: number;
  failed: number;
  names: string[];
  skipped: boolean;
  retryAfterMs?: number;
}

export type SkipReason = 'aborted' | 'missing-path-or-expansion' | 'resolve-failed' | 'path-missing' | 'path-check-failed';

export interface ServerResult {
  updated: number;
  failed: number;
  names: string[];
  skipReason?: SkipReason;
}

export interface SilentServer {
  s_id?: string;
  s_name?: string;
  s_path?: string;
  s_dir?: string;
  s_version?: string;
  [key: string]: unknown;
}

export interface PassContext {
  user: unknown;
  t?: Translate;
  showToastMessage?: ShowToast;
  downloadsContext?: DownloadsController | null;
  signal: AbortSignal;
}
