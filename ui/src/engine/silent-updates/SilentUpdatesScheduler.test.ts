import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { translate } from '../../i18n/translate';
import type { DownloadEntry, DownloadsController } from '../downloads/DownloadsStore';
import { SilentUpdatePass } from './SilentUpdatePass';
import { SilentUpdatesScheduler } from './SilentUpdatesScheduler';
import { getSilentUpdatesIntervalMs, isSilentUpdatesEnabled, setSilentUpdatesEnabled, setSilentUpdatesInterval } from './settings';
import type { ServerResult, SilentServer } from './types';

const MIN = 60_000;
const SERVERS: SilentServer[] = [
  { s_id: 'server-aaa', s_path: '/g1/Wow.exe', s_version: 'wotlk' },
  { s_id: 'server-bbb', s_dir: '/g2', s_version: 'tbc-classic' },
];

function downloads(active: Array<Partial<DownloadEntry>> = []): DownloadsController {
  return {
    addDownload: vi.fn(),
    updateDownload: vi.fn(),
    removeDownload: vi.fn(),
    completeDownload: vi.fn(),
    downloads: {},
    get activeDownloads() {
      return active as DownloadEntry[];
    },
  };
}

function setup(serverResult: (s: SilentServer) => Promise<ServerResult> = async () => ({ updated: 0, failed: 0, names: [] })) {
  const dispatched: Array<[string, unknown]> = [];
  const updateServer = vi.fn(serverResult);
  const pass = new SilentUpdatePass({
    isEnabled: () => isSilentUpdatesEnabled(),
    loadServers: async () => SERVERS,
    updateServer,
    yieldToPage: () => Promise.resolve(),
    dispatch: (name, detail) => dispatched.push([name, detail]),
  });
  let list = downloads();
  const scheduler = new SilentUpdatesScheduler({
    isEnabled: () => isSilentUpdatesEnabled(),
    intervalMs: () => getSilentUpdatesIntervalMs(),
    runPass: (args) => pass.run(args),
    isPassRunning: () => pass.isRunning,
    abortPass: () => pass.abort(),
    sharedDownloads: () => list,
    events: window,
  });
  const toasts: unknown[][] = [];
  const start = () =>
    scheduler.start({ getUser: () => ({ id: 7 }), t: (k, p) => translate('en', k, p), showToastMessage: (...a) => void toasts.push(a) });
  // Passes are counted by the servers they walked.
  const passes = () => updateServer.mock.calls.length / SERVERS.length;
  return { pass, scheduler, start, passes, updateServer, dispatched, toasts, setDownloads: (d: DownloadsController) => (list = d) };
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('scheduler', () => {
  it('runs nothing while off; switching on runs a pass at once, then every 30 minutes', async () => {
    const s = setup();
    s.start();
    await vi.advanceTimersByTimeAsync(10 * MIN);
    expect(s.passes()).toBe(0);
    setSilentUpdatesEnabled(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(s.passes()).toBe(1);
    await vi.advanceTimersByTimeAsync(30 * MIN - 1);
    expect(s.passes()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.passes()).toBe(2);
    s.scheduler.stop();
  });

  it('runs the first pass 1.5 s after start when on', async () => {
    localStorage.setItem('silentAddonUpdates', 'true');
    const s = setup();
    s.start();
    await vi.advanceTimersByTimeAsync(1_499);
    expect(s.passes()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.passes()).toBe(1);
    s.scheduler.stop();
  });

  it('reschedules the next pass from the moment the interval changes', async () => {
    localStorage.setItem('silentAddonUpdates', 'true');
    const s = setup();
    s.start();
    await vi.advanceTimersByTimeAsync(1_500 + 10 * MIN);
    expect(s.passes()).toBe(1);
    setSilentUpdatesInterval('15m');
    await vi.advanceTimersByTimeAsync(15 * MIN - 1);
    expect(s.passes()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.passes()).toBe(2);
    s.scheduler.stop();
  });

  it('defers a pass while the user downloads, retries every minute and then keeps its schedule', async () => {
    localStorage.setItem('silentAddonUpdates', 'true');
    const s = setup();
    s.setDownloads(downloads([{ id: 'addon-12-1', status: 'downloading' }, { id: 'silent-3-1', status: 'installing' }]));
    s.start();
    await vi.advanceTimersByTimeAsync(1_500 + 2 * MIN);
    expect(s.passes()).toBe(0);
    s.setDownloads(downloads([{ id: 'silent-3-1', status: 'installing' }]));
    await vi.advanceTimersByTimeAsync(MIN);
    expect(s.passes()).toBe(1);
    await vi.advanceTimersByTimeAsync(30 * MIN);
    expect(s.passes()).toBe(2);
    s.scheduler.stop();
  });

  it('switching off aborts the running pass between servers and stops the schedule', async () => {
    localStorage.setItem('silentAddonUpdates', 'true');
    let release: () => void = () => undefined;
    const s = setup(() => new Promise((resolve) => (release = () => resolve({ updated: 1, failed: 0, names: ['A'] }))));
    s.start();
    await vi.advanceTimersByTimeAsync(1_500);
    expect(s.updateServer).toHaveBeenCalledTimes(1);
    setSilentUpdatesEnabled(false);
    release();
    await vi.advanceTimersByTimeAsync(120 * MIN);
    expect(s.updateServer).toHaveBeenCalledTimes(1);
    expect(s.toasts).toEqual([]);
    s.scheduler.stop();
  });
});

describe('pass', () => {
  it('lets a second caller join the running pass instead of starting another', async () => {
    localStorage.setItem('silentAddonUpdates', 'true');
    const s = setup();
    const [first, second] = await Promise.all([s.pass.run({ user: { id: 7 } }), s.pass.run({ user: { id: 7 } })]);
    expect(second).toBe(first);
    expect(s.updateServer).toHaveBeenCalledTimes(SERVERS.length);
  });

  it('answers skipped without touching a server while updates are off', async () => {
    const s = setup();
    expect(await s.pass.run({ user: { id: 7 } })).toEqual({ updated: 0, failed: 0, names: [], skipped: true });
    expect(s.updateServer).not.toHaveBeenCalled();
  });

  it.each<[string, ServerResult[], [string, string] | null]>([
    ['only updates', [{ updated: 2, failed: 0, names: ['A', 'B'] }, { updated: 1, failed: 0, names: ['C'] }], ['3 addon(s) updated automatically.', 'success']],
    ['updates and a failure', [{ updated: 2, failed: 0, names: ['A', 'B'] }, { updated: 0, failed: 1, names: [] }], ['2 addon(s) updated automatically, 1 failed.', 'warning']],
    ['only failures', [{ updated: 0, failed: 2, names: [] }, { updated: 0, failed: 0, names: [] }], ['Silent updates failed for 2 addon(s).', 'danger']],
    ['nothing to do', [{ updated: 0, failed: 0, names: [] }, { updated: 0, failed: 0, names: [] }], null],
  ])('summary for %s', async (_name, results, toast) => {
    localStorage.setItem('silentAddonUpdates', 'true');
    const queue = [...results];
    const s = setup(async () => queue.shift()!);
    const toasts: unknown[][] = [];
    await s.pass.run({ user: { id: 7 }, t: (k, p) => translate('en', k, p), showToastMessage: (...a) => void toasts.push(a) });
    if (!toast) {
      expect(toasts).toEqual([]);
      expect(s.dispatched).toEqual([]);
      return;
    }
    expect(toasts).toHaveLength(1);
    expect(toasts[0]!.slice(0, 2)).toEqual(toast);
    const options = toasts[0]![2] as { duration?: number; actionLabel?: string; onAction?: () => void } | undefined;
    if (toast[1] === 'danger') expect(options).toBeUndefined();
    else {
      expect(options).toMatchObject({ duration: 10_000, actionLabel: 'View updates' });
      options!.onAction!();
      expect(s.dispatched).toContainEqual(['openDownloadsModal', { tab: 'finished' }]);
    }
    const names = results.flatMap((r) => r.names);
    expect(s.dispatched).toContainEqual(['silentAddonUpdatesCompleted', { updated: names.length, failed: results.reduce((n, r) => n + r.failed, 0), names }]);
  });
});
