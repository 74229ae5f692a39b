// Tells the backend every 45 s that this installation runs. Free of React; the App shell starts
// and stops the page's one instance.
import { v4 as uuidv4 } from 'uuid';
import { isSuccessStatus, jsonBody, type HttpSend } from '../../features/account/backendHttp';

export const HEARTBEAT_INTERVAL_MS = 45000;
export const MAX_RETRIES = 3;
export const RETRY_BASE_MS = 1000;
export const RETRY_CAP_MS = 30000;

export function retryDelay(count: number): number {
  return Math.min(RETRY_BASE_MS * 2 ** (count - 1), RETRY_CAP_MS);
}

export interface HeartbeatDeps {
  isBridgeReady(): boolean;
  retrieveUuid(): Promise<{ success: boolean; uuid?: string }>;
  storeUuid(uuid: string): Promise<unknown>;
  getAppVersion(): Promise<{ version?: string; platform?: string }>;
  retrieveUser(): Promise<unknown>;
  getBackendUrl(): Promise<string>;
  http: HttpSend;
  randomUuid?(): string;
}

function platformRandomUuid(): string {
  try {
    if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  } catch {
    // Fall back to the library.
  }
  return uuidv4();
}

const present = (value: unknown) => value !== undefined && value !== null && value !== '' && value !== 0;

export class HeartbeatService {
  private running = false;
  private interval: ReturnType<typeof setInterval> | undefined;
  private retryTimer: ReturnType<typeof setTimeout> | undefined;
  private retryCount = 0;
  // Raised by stop(): a send that was under way then schedules no retry.
  private generation = 0;
  private uuid: string | undefined;
  private uuidLookup: Promise<string | undefined> | undefined;
  private version: string | undefined;
  private platform: string | undefined;

  constructor(private readonly deps: HeartbeatDeps) {}

  get isRunning(): boolean {
    return this.running;
  }

  async getInstallationUuid(): Promise<string | undefined> {
    if (!this.deps.isBridgeReady()) return undefined;
    if (this.uuid) return this.uuid;
    if (!this.uuidLookup) {
      this.uuidLookup = this.lookUpUuid().finally(() => {
        this.uuidLookup = undefined;
      });
    }
    return this.uuidLookup;
  }

  private async lookUpUuid(): Promise<string | undefined> {
    try {
      const answer = await this.deps.retrieveUuid();
      if (answer?.success && answer.uuid) return (this.uuid = answer.uuid);
      const created = (this.deps.randomUuid ?? platformRandomUuid)();
      const stored = (await this.deps.storeUuid(created)) as { success?: boolean } | null;
      if (stored?.success) return (this.uuid = created);
      return undefined;
    } catch (error) {
      console.error('[UUID] Error retrieving/generating UUID:', error);
      return undefined;
    }
  }

  private async appInfo(): Promise<void> {
    if (this.version !== undefined && this.platform !== undefined) return;
    let info: { version?: string; platform?: string } | undefined;
    try {
      info = await this.deps.getAppVersion();
    } catch (error) {
      console.error('[Heartbeat] Error getting app version:', error);
      console.error('[Heartbeat] Error getting platform:', error);
      return;
    }
    if (info?.version) this.version = info.version;
    if (info?.platform) this.platform = info.platform;
  }

  private async userId(): Promise<unknown> {
    try {
      const answer = (await this.deps.retrieveUser()) as { success?: boolean; user?: { id?: unknown } } | null;
      return answer?.success ? answer.user?.id : undefined;
    } catch {
      return undefined;
    }
  }

  private clearRetry(): void {
    if (this.retryTimer !== undefined) clearTimeout(this.retryTimer);
    this.retryTimer = undefined;
  }

  async sendHeartbeat(): Promise<void> {
    const generation = this.generation;
    const uuid = await this.getInstallationUuid();
    if (!uuid) {
      console.warn('[Heartbeat] UUID not available, skipping heartbeat');
      return;
    }
    try {
      await this.appInfo();
      const userId = await this.userId();
      const base = await this.deps.getBackendUrl();
      const body: Record<string, unknown> = { uuid };
      if (present(this.version)) body.app_version = this.version;
      if (present(this.platform)) body.platform = this.platform;
      if (present(userId)) body.user_id = userId;
      const answer = await this.deps.http({ method: 'POST', url: `${base}/wp-json/wp/v2/app/heartbeat`, data: body });
      if (!isSuccessStatus(answer.status)) throw new Error(`Heartbeat answered ${answer.status}`);
      if (jsonBody(answer.data)?.success === true) {
        this.retryCount = 0;
        this.clearRetry();
      }
    } catch (error) {
      console.error('[Heartbeat] Error sending heartbeat:', error);
      if (generation !== this.generation) return;
      if (this.retryCount < MAX_RETRIES) {
        this.retryCount += 1;
        this.clearRetry();
        this.retryTimer = setTimeout(() => {
          this.retryTimer = undefined;
          void this.sendHeartbeat();
        }, retryDelay(this.retryCount));
      } else {
        console.warn(`[Heartbeat] Max retries (${MAX_RETRIES}) reached. Will retry on next interval.`);
        this.retryCount = 0;
      }
    }
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    this.retryCount = 0;
    Promise.all([this.appInfo(), this.getInstallationUuid()]).catch((error) =>
      console.error('[Heartbeat] Error initializing heartbeat:', error),
    );
    void this.sendHeartbeat();
    this.interval = setInterval(() => {
      if (this.running) void this.sendHeartbeat();
    }, HEARTBEAT_INTERVAL_MS);
    console.log('[Heartbeat] Service started');
  }

  stop(): void {
    if (!this.running) return;
    this.running = false;
    this.generation += 1;
    if (this.interval !== undefined) clearInterval(this.interval);
    this.interval = undefined;
    this.clearRetry();
    this.retryCount = 0;
    console.log('[Heartbeat] Service stopped');
  }
}
