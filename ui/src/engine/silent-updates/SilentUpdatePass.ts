// One background-update pass over every server of the session, never two at once, deferred while
// the user's own downloads run, with one summary toast at the end.
import type { DownloadsController } from '../downloads/DownloadsStore';
import { RETRY_AFTER_MS, type PassContext, type PassResult, type ServerResult, type ShowToast, type SilentServer, type Translate } from './types';

export const SUMMARY_TOAST_MS = 10_000;
export const SILENT_PREFIX = 'silent-';
export const COMPLETED_EVENT = 'silentAddonUpdatesCompleted';

const log = (...args: unknown[]) => console.log('[SilentUpdates]', ...args);

export interface PassDeps {
  isEnabled(): boolean;
  loadServers(user: unknown): Promise<unknown>;
  updateServer(server: SilentServer, context: PassContext): Promise<ServerResult>;
  yieldToPage(): Promise<void>;
  dispatch(name: string, detail: unknown): void;
}

export interface RunPassArgs {
  user: unknown;
  t?: Translate;
  showToastMessage?: ShowToast;
  downloadsContext?: DownloadsController | null;
  signal?: AbortSignal;
}

const nothing = (skipped: boolean): PassResult => ({ updated: 0, failed: 0, names: [], skipped });

// A text is parsed, an object taken by its values; only records with a place and a version stay.
export function usableServers(loaded: unknown): SilentServer[] {
  let value = loaded;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return [];
    }
  }
  const list = Array.isArray(value) ? value : typeof value === 'object' && value !== null ? Object.values(value) : [];
  return list.filter(
    (s): s is SilentServer => typeof s === 'object' && s !== null && Boolean((s as SilentServer).s_path || (s as SilentServer).s_dir) && Boolean((s as SilentServer).s_version),
  );
}

function hasManualDownload(downloads: DownloadsController | null | undefined): boolean {
  const active = downloads?.activeDownloads ?? [];
  return active.some((d) => !String(d.id).startsWith(SILENT_PREFIX));
}

export function showSummary(updated: number, failed: number, t: Translate | undefined, show: ShowToast | undefined, dispatch: PassDeps['dispatch']): void {
  if (!t || !show || (updated === 0 && failed === 0)) return;
  const view = { duration: SUMMARY_TOAST_MS, actionLabel: t('toasts.viewUpdatedAddons'), onAction: () => dispatch('openDownloadsModal', { tab: 'finished' }) };
  if (failed === 0) show(t('toasts.silentUpdatesCompleted', { count: updated }), 'success', view);
  else if (updated > 0) show(t('toasts.silentUpdatesPartial', { updated, failed }), 'warning', view);
  else show(t('toasts.silentUpdatesFailed', { count: failed }), 'danger');
}

export class SilentUpdatePass {
  private current: { promise: Promise<PassResult>; controller: AbortController } | null = null;

  constructor(private readonly deps: PassDeps) {}

  get isRunning(): boolean {
    return this.current !== null;
  }

  abort(): void {
    this.current?.controller.abort();
  }

  async run(args: RunPassArgs): Promise<PassResult> {
    if (!this.deps.isEnabled()) return nothing(true);
    if (this.current && !this.current.controller.signal.aborted) return this.current.promise;
    if (this.current) await this.current.promise.catch(() => undefined);
    if (this.current) return this.current.promise;

    const controller = new AbortController();
    if (args.signal) {
      if (args.signal.aborted) controller.abort();
      else args.signal.addEventListener('abort', () => controller.abort(), { once: true });
    }
    const entry = { controller, promise: Promise.resolve(nothing(false)) };
    entry.promise = this.pass(args, controller.signal).finally(() => {
      if (this.current === entry) this.current = null;
    });
    this.current = entry;
    return entry.promise;
  }

  private async pass(args: RunPassArgs, signal: AbortSignal): Promise<PassResult> {
    const result = nothing(false);
    try {
      if (hasManualDownload(args.downloadsContext)) {
        log('Skipping pass — manual downloads in progress');
        return { ...nothing(true), retryAfterMs: RETRY_AFTER_MS };
      }
      let servers: SilentServer[] = [];
      try {
        servers = usableServers(await this.deps.loadServers(args.user));
      } catch (error) {
        console.error('[SilentUpdates] Failed to load servers:', error);
      }
      const guest = (args.user as { isGuest?: unknown } | null)?.isGuest === true;
      log(`Starting pass over ${servers.length} server(s)${guest ? ' (guest session)' : ''}`);
      if (servers.length === 0 || signal.aborted) return result;

      const context: PassContext = { user: args.user, t: args.t, showToastMessage: args.showToastMessage, downloadsContext: args.downloadsContext, signal };
      await this.deps.yieldToPage();
      for (const server of servers) {
        if (signal.aborted) break;
        const one = await this.deps.updateServer(server, context);
        result.updated += one.updated;
        result.failed += one.failed;
        result.names.push(...one.names);
        await this.deps.yieldToPage();
      }
      log(`Pass finished: ${result.updated} updated, ${result.failed} failed`);
      if (!signal.aborted && (result.updated > 0 || result.failed > 0)) {
        showSummary(result.updated, result.failed, args.t, args.showToastMessage, this.deps.dispatch);
        this.deps.dispatch(COMPLETED_EVENT, { updated: result.updated, failed: result.failed, names: result.names });
      }
      return result;
    } catch (error) {
      if (!signal.aborted) console.error('[SilentUpdates] Pass failed:', error);
      return result;
    }
  }
}
