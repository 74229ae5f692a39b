// Starts background-update passes: the first 1.5 s after a session starts, then one per interval,
// retrying a deferred pass a minute later. A deferral never ends the schedule.
import type { DownloadsController } from '../downloads/DownloadsStore';
import type { RunPassArgs } from './SilentUpdatePass';
import { SETTINGS_CHANGED_EVENT, type SettingsChangedDetail } from './settings';
import type { PassResult, ShowToast, Translate } from './types';

export const FIRST_PASS_MS = 1_500;

const log = (...args: unknown[]) => console.log('[SilentUpdates]', ...args);

export interface SchedulerCallbacks {
  getUser(): unknown;
  t?: Translate;
  showToastMessage?: ShowToast;
  getDownloadsContext?(): DownloadsController | null | undefined;
}

export interface SchedulerDeps {
  isEnabled(): boolean;
  intervalMs(): number;
  runPass(args: RunPassArgs): Promise<PassResult>;
  isPassRunning(): boolean;
  abortPass(): void;
  // The process-wide downloads list, when one is published.
  sharedDownloads(): DownloadsController | null;
  events: Pick<Window, 'addEventListener' | 'removeEventListener'>;
}

type Timer = ReturnType<typeof setTimeout>;

export class SilentUpdatesScheduler {
  private active = false;
  private callbacks: SchedulerCallbacks | null = null;
  private firstTimer: Timer | null = null;
  private retryTimer: Timer | null = null;
  private nextTimer: Timer | null = null;

  constructor(private readonly deps: SchedulerDeps) {}

  get isActive(): boolean {
    return this.active;
  }

  start(callbacks: SchedulerCallbacks): void {
    this.stop();
    this.active = true;
    this.callbacks = callbacks;
    this.firstTimer = setTimeout(() => {
      this.firstTimer = null;
      void this.scheduledPass(true);
    }, FIRST_PASS_MS);
    this.deps.events.addEventListener(SETTINGS_CHANGED_EVENT, this.onSettingsChanged);
    this.deps.events.addEventListener('beforeunload', this.onUnload);
  }

  stop(): void {
    this.active = false;
    this.abort();
    this.clear('firstTimer');
    this.clear('retryTimer');
    this.clear('nextTimer');
    this.deps.events.removeEventListener(SETTINGS_CHANGED_EVENT, this.onSettingsChanged);
    this.deps.events.removeEventListener('beforeunload', this.onUnload);
    this.callbacks = null;
  }

  private abort(): void {
    this.deps.abortPass();
  }

  private clear(name: 'firstTimer' | 'retryTimer' | 'nextTimer'): void {
    const timer = this[name];
    if (timer !== null) clearTimeout(timer);
    this[name] = null;
  }

  private scheduleNext(): void {
    this.clear('nextTimer');
    this.nextTimer = setTimeout(() => {
      this.nextTimer = null;
      void this.scheduledPass(true);
    }, this.deps.intervalMs());
  }

  private readonly onSettingsChanged = (event: Event): void => {
    const detail = ((event as CustomEvent).detail ?? {}) as SettingsChangedDetail;
    if (detail.intervalChanged) {
      this.clear('nextTimer');
      if (!this.deps.isPassRunning() && this.deps.isEnabled()) this.scheduleNext();
      return;
    }
    if (detail.enabled === true) {
      this.clear('nextTimer');
      void this.scheduledPass(true);
    } else if (detail.enabled === false) {
      this.abort();
      this.clear('nextTimer');
      this.clear('retryTimer');
    }
  };

  private readonly onUnload = (): void => this.abort();

  private async scheduledPass(scheduleNext: boolean): Promise<void> {
    const callbacks = this.callbacks;
    if (!this.active || !callbacks || !this.deps.isEnabled()) return log('Updates are off; no pass');
    if (this.deps.isPassRunning()) return log('A pass is already running');
    const user = callbacks.getUser();
    if (!user) return log('No user; no pass');
    try {
      const result = await this.deps.runPass({
        user,
        t: callbacks.t,
        showToastMessage: callbacks.showToastMessage,
        downloadsContext: this.deps.sharedDownloads() ?? callbacks.getDownloadsContext?.() ?? null,
      });
      if (result.skipped && result.retryAfterMs && this.active && this.deps.isEnabled()) {
        this.clear('retryTimer');
        this.retryTimer = setTimeout(() => {
          this.retryTimer = null;
          void this.scheduledPass(true);
        }, result.retryAfterMs);
        return;
      }
    } catch (error) {
      console.error('[SilentUpdates] Scheduled pass failed:', error);
    }
    if (scheduleNext && this.active && this.deps.isEnabled()) this.scheduleNext();
  }
}
