// The connected ⇄ reconnecting state machine behind ConnectionProvider, free of React so that
// its timing can be tested with fake timers.
export const CHECK_INTERVAL_MS = 15000;
export const FIRST_CHECK_MS = 1000;
export const RECONNECT_BASE_MS = 2000;
export const RECONNECT_CAP_MS = 30000;
export const HEALTH_TIMEOUT_MS = 5000;

export interface ConnectionState {
  isConnected: boolean;
  isReconnecting: boolean;
  reconnectAttempts: number;
  lastError: unknown;
}

export function reconnectDelay(round: number): number {
  return Math.min(RECONNECT_BASE_MS * 2 ** (round - 1), RECONNECT_CAP_MS);
}

const STATUSES = [502, 503, 504];
const CODES = ['ECONNREFUSED', 'ETIMEDOUT', 'ENOTFOUND', 'ECONNRESET', 'ERR_NETWORK'];
const MESSAGES = ['Bad Gateway', 'Service Unavailable', 'Gateway Timeout', 'Network Error', 'Failed to fetch'];
const NAMES = ['AbortError', 'TimeoutError'];

export function isConnectionError(error: unknown): boolean {
  if (typeof error !== 'object' || error === null) return false;
  const e = error as { response?: { status?: unknown }; code?: unknown; message?: unknown; name?: unknown };
  if (typeof e.response?.status === 'number' && STATUSES.includes(e.response.status)) return true;
  if (typeof e.code === 'string' && CODES.includes(e.code)) return true;
  if (typeof e.message === 'string' && MESSAGES.some((m) => (e.message as string).includes(m))) return true;
  return typeof e.name === 'string' && NAMES.includes(e.name);
}

// Any HTTP answer, error statuses included, means the backend is reachable.
export async function probeBackend(
  getBackendUrl: () => Promise<string>,
  fetchFn: typeof fetch,
  isOnline: () => boolean,
): Promise<boolean> {
  if (!isOnline()) return false;
  try {
    const base = await getBackendUrl();
    if (!base) return false;
    const response = await fetchFn(`${base}/wp-json/wp/v2/`, {
      method: 'GET',
      cache: 'no-store',
      signal: AbortSignal.timeout(HEALTH_TIMEOUT_MS),
    });
    return typeof response.status === 'number';
  } catch (error) {
    console.warn('[Connection] Health check failed:', error);
    return false;
  }
}

export class ConnectionMonitor {
  state: ConnectionState;
  private checking = false;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly probe: () => Promise<boolean>,
    private readonly onChange: (state: ConnectionState) => void,
    initiallyOnline = true,
  ) {
    this.state = { isConnected: initiallyOnline, isReconnecting: false, reconnectAttempts: 0, lastError: null };
  }

  private set(patch: Partial<ConnectionState>): void {
    this.state = { ...this.state, ...patch };
    this.onChange(this.state);
  }

  private clearTimer(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  private async healthCheck(): Promise<boolean> {
    this.checking = true;
    try {
      return await this.probe();
    } catch {
      return false;
    } finally {
      this.checking = false;
    }
  }

  reset = (): void => {
    this.clearTimer();
    this.set({ isConnected: true, isReconnecting: false, reconnectAttempts: 0, lastError: null });
  };

  private scheduleRound(round: number): void {
    this.clearTimer();
    this.timer = setTimeout(() => {
      this.timer = undefined;
      if (this.checking) {
        this.scheduleRound(round);
        return;
      }
      void this.healthCheck().then((reachable) => {
        if (reachable) {
          this.reset();
        } else {
          this.set({ reconnectAttempts: round });
          this.scheduleRound(round + 1);
        }
      });
    }, reconnectDelay(round));
  }

  startReconnecting = (error?: unknown): void => {
    const round = this.state.reconnectAttempts > 0 ? this.state.reconnectAttempts : 1;
    this.set({
      isConnected: false,
      isReconnecting: true,
      reconnectAttempts: round,
      ...(error !== undefined ? { lastError: error } : {}),
    });
    this.scheduleRound(round);
  };

  checkConnection = async (): Promise<boolean> => {
    if (this.checking) return this.state.isConnected;
    const reachable = await this.healthCheck();
    if (reachable) {
      if (!this.state.isConnected || this.state.isReconnecting) this.reset();
      return true;
    }
    if (this.state.isConnected || !this.state.isReconnecting) this.startReconnecting();
    return false;
  };

  handleConnectionError = (error: unknown): void => {
    if (isConnectionError(error)) this.startReconnecting(error);
  };

  dispose(): void {
    this.clearTimer();
  }
}
