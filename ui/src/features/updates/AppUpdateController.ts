// The application's one update status, fed by the six native update events. Free of React so the
// ordering rules can be tested on their own; AppUpdateProvider only publishes it.
// "source": a newer version exists, but this copy is no installed package, so the updater leaves it
// to be updated from its source; information, not a failure to retry.
export type UpdateStatus = 'idle' | 'downloading' | 'ready' | 'installing' | 'error' | 'source';

export interface UpdateSnapshot {
  status: UpdateStatus;
  progress: number;
  version: string;
}

type Unsubscribe = () => void;
type Subscribe = (handler: (payload: unknown) => void) => Unsubscribe;

export interface UpdateBridge {
  checkForUpdates(): Promise<unknown>;
  installUpdate(): Promise<unknown>;
  onUpdateAvailable: Subscribe;
  onUpdateProgress: Subscribe;
  onUpdateDownloaded: Subscribe;
  onUpdateError: Subscribe;
  onUpdateNotAvailable: Subscribe;
}

export const IDLE_UPDATE: UpdateSnapshot = { status: 'idle', progress: 0, version: '' };

function versionOf(payload: unknown): string {
  const version = (payload as { version?: unknown } | null)?.version;
  return typeof version === 'string' ? version : '';
}

// The native check's answer for a copy that no package installed, which names the newer version.
const SOURCE_COPY_NOTICE = /^Version (\S+) is available, but this copy was not installed from a package\b/;

export function sourceCopyVersion(payload: unknown): string | null {
  return typeof payload === 'string' ? (SOURCE_COPY_NOTICE.exec(payload)?.[1] ?? null) : null;
}

function progressOf(payload: unknown): number {
  const value = Number(payload);
  return Number.isFinite(value) ? Math.round(value) : 0;
}

export class AppUpdateController {
  private state: UpdateSnapshot = IDLE_UPDATE;
  private readonly listeners = new Set<() => void>();
  private unsubscribes: Unsubscribe[] = [];

  constructor(private readonly bridge: UpdateBridge) {}

  getSnapshot = (): UpdateSnapshot => this.state;

  subscribe = (listener: () => void): Unsubscribe => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // Subscribes to the update events, then starts the first check without waiting for it.
  start(): void {
    const b = this.bridge;
    this.unsubscribes = [
      b.onUpdateAvailable((p) => this.set({ status: 'downloading', progress: 0, version: versionOf(p) })),
      b.onUpdateProgress((p) =>
        this.set({ progress: progressOf(p), status: this.state.status === 'ready' ? 'ready' : 'downloading' }),
      ),
      b.onUpdateDownloaded((p) => this.set({ status: 'ready', progress: 100, version: versionOf(p) })),
      b.onUpdateError((p) => {
        const version = sourceCopyVersion(p);
        if (version !== null) {
          console.info('[Kestrova] Update notice:', p);
          this.set({ status: 'source', progress: 0, version });
          return;
        }
        console.error('[Kestrova] Update error:', p);
        this.set({ status: 'error' });
      }),
      b.onUpdateNotAvailable(() => {
        const s = this.state.status;
        if (s !== 'downloading' && s !== 'ready' && s !== 'installing') this.set({ status: 'idle' });
      }),
    ];
    this.check();
  }

  stop(): void {
    for (const unsubscribe of this.unsubscribes) unsubscribe();
    this.unsubscribes = [];
  }

  install = (): void => {
    if (this.state.status !== 'ready') return;
    this.set({ status: 'installing' });
    // When the restart happens this never settles.
    this.bridge.installUpdate().catch((error: unknown) => {
      console.error('[Kestrova] Failed to apply update:', error);
      this.set({ status: 'error' });
    });
  };

  retry = (): void => {
    if (this.state.status !== 'error') return;
    this.set({ status: 'idle', progress: 0 });
    this.check(true);
  };

  private check(failIsError = false): void {
    Promise.resolve()
      .then(() => this.bridge.checkForUpdates())
      .catch((error: unknown) => {
        console.error('[Kestrova] Update check failed:', error);
        if (failIsError) this.set({ status: 'error' });
      });
  }

  private set(patch: Partial<UpdateSnapshot>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }
}
