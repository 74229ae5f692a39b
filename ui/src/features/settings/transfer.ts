// The Transfer tab's status texts for export and import answers, and the export percentage that
// climbs towards the latest reported value.
import type { TranslateFn } from './settingsModel';

export type StatusType = 'loading' | 'danger' | 'success';

export interface TransferStatus {
  type: StatusType;
  icon: string;
  text: string;
  // Milliseconds until it disappears; absent when it stays until replaced.
  durationMs?: number;
}

export const STATUS_ERROR_MS = 5000;
const PERMISSION_CODES = ['EACCES', 'EPERM'];

const danger = (text: string, icon = 'bi-exclamation-triangle'): TransferStatus => ({ type: 'danger', icon, text, durationMs: STATUS_ERROR_MS });

type Answer = {
  success?: unknown;
  canceled?: unknown;
  errorCode?: unknown;
  message?: unknown;
  restoredPaths?: unknown;
  skippedPaths?: unknown;
};

const messageOf = (a: Answer) => (typeof a.message === 'string' && a.message ? a.message : '');

export function exportStatus(answer: unknown, t: TranslateFn): TransferStatus {
  const a = (answer ?? {}) as Answer;
  if (a.success === true) return { type: 'success', icon: 'bi-check-circle', text: t('setupManager.backupCreated') };
  if (a.canceled === true) return danger(t('setupManager.exportCanceled'), 'bi-x-octagon');
  if (PERMISSION_CODES.includes(String(a.errorCode))) return danger(t('setupManager.exportPermissionError'));
  return danger(messageOf(a) || t('setupManager.exportFailed'));
}

export function importStatus(answer: unknown, t: TranslateFn): TransferStatus {
  const a = (answer ?? {}) as Answer;
  if (a.success !== true) {
    if (PERMISSION_CODES.includes(String(a.errorCode))) return danger(t('setupManager.importPermissionError'));
    return danger(messageOf(a) || t('setupManager.importFailed'));
  }
  const restored = Array.isArray(a.restoredPaths) ? a.restoredPaths.length : 0;
  const skipped = Array.isArray(a.skippedPaths) ? a.skippedPaths.map(String) : [];
  let text = t('setupManager.importSuccess', { count: restored });
  if (skipped.length > 0) text += t('setupManager.skipped', { paths: skipped.join(', ') });
  return { type: 'success', icon: 'bi-check-circle', text };
}

// The native open dialog answers a list of paths, empty when the user cancels.
export function firstPickedPath(answer: unknown): string {
  const first: unknown = Array.isArray(answer) ? answer[0] : undefined;
  return typeof first === 'string' ? first : '';
}

export const missingInput = (text: string): TransferStatus => ({ type: 'danger', icon: 'bi-exclamation-circle', text, durationMs: STATUS_ERROR_MS });

export const CLIMB_INTERVAL_MS = 80;

export interface ClimbTimers {
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(id: unknown): void;
}

// The climb's interval and the transfer status's timeout.
export interface TransferTimers extends ClimbTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
}

export const realTimers: TransferTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (id) => clearInterval(id as ReturnType<typeof setInterval>),
};

// Export events only raise the target; the shown number moves towards it every 80 ms by an
// eighth of the gap (at least 1), never past it.
export class ExportProgress {
  target: number | null = null;
  shown: number | null = null;
  private timer: unknown = null;

  constructor(
    private readonly onChange: () => void,
    private readonly timers: ClimbTimers = realTimers,
  ) {}

  reset(value: number | null): void {
    this.stopTimer();
    this.target = value;
    this.shown = value;
    this.onChange();
  }

  report(payload: unknown): void {
    const raw = (payload as { percent?: unknown } | null)?.percent;
    if (typeof raw !== 'number' || !Number.isFinite(raw)) return;
    const clamped = Math.min(100, Math.max(0, raw));
    this.target = this.target === null ? clamped : Math.max(this.target, clamped);
    this.ensureTimer();
    this.onChange();
  }

  dispose(): void {
    this.stopTimer();
  }

  private ensureTimer(): void {
    if (this.timer !== null) return;
    this.timer = this.timers.setInterval(() => this.tick(), CLIMB_INTERVAL_MS);
  }

  private tick(): void {
    if (this.target === null) {
      this.stopTimer();
      return;
    }
    const shown = this.shown ?? 0;
    if (shown >= this.target) {
      if (this.shown === null) {
        this.shown = shown;
        this.onChange();
      }
      return;
    }
    const step = Math.max(1, Math.ceil((this.target - shown) / 8));
    this.shown = Math.min(this.target, shown + step);
    this.onChange();
  }

  private stopTimer(): void {
    if (this.timer !== null) this.timers.clearInterval(this.timer);
    this.timer = null;
  }
}
