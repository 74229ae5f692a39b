import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConnectionMonitor, isConnectionError, probeBackend, reconnectDelay, type ConnectionState } from './ConnectionMonitor';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function monitorWith(probe: () => Promise<boolean>) {
  const states: ConnectionState[] = [];
  const monitor = new ConnectionMonitor(probe, (s) => states.push(s), true);
  return { monitor, states };
}

describe('reconnect back-off', () => {
  it('waits 2, 4, 8, 16 s and then 30 s between rounds and counts the failed rounds', async () => {
    const probeTimes: number[] = [];
    const start = Date.now();
    const { monitor } = monitorWith(async () => {
      probeTimes.push(Date.now() - start);
      return false;
    });
    monitor.handleConnectionError({ code: 'ERR_NETWORK' });
    expect(monitor.state).toMatchObject({ isConnected: false, isReconnecting: true, reconnectAttempts: 1 });
    const attempts: number[] = [];
    for (let i = 0; i < 6; i++) {
      await vi.advanceTimersToNextTimerAsync();
      attempts.push(monitor.state.reconnectAttempts);
    }
    expect(probeTimes).toEqual([2000, 6000, 14000, 30000, 60000, 90000]);
    expect(attempts).toEqual([1, 2, 3, 4, 5, 6]);
    monitor.dispose();
  });

  it('resets once the backend answers again', async () => {
    let up = false;
    const { monitor } = monitorWith(async () => up);
    monitor.startReconnecting({ message: 'Network Error' });
    await vi.advanceTimersByTimeAsync(2000);
    up = true;
    await vi.advanceTimersByTimeAsync(4000);
    expect(monitor.state).toEqual({ isConnected: true, isReconnecting: false, reconnectAttempts: 0, lastError: null });
  });

  it('a round that meets a running check waits another round instead', async () => {
    let finish: (v: boolean) => void = () => undefined;
    const probe = vi.fn(() => new Promise<boolean>((r) => (finish = r)));
    const { monitor } = monitorWith(probe);
    monitor.startReconnecting();
    const running = monitor.checkConnection();
    await vi.advanceTimersByTimeAsync(2000);
    expect(probe).toHaveBeenCalledTimes(1);
    finish(false);
    await running;
    await vi.advanceTimersByTimeAsync(2000);
    expect(probe).toHaveBeenCalledTimes(2);
    monitor.dispose();
  });

  it('a new error while reconnecting restarts the current round wait', async () => {
    const probe = vi.fn(async () => false);
    const { monitor } = monitorWith(probe);
    monitor.startReconnecting();
    await vi.advanceTimersByTimeAsync(1500);
    monitor.handleConnectionError({ response: { status: 503 } });
    await vi.advanceTimersByTimeAsync(1500);
    expect(probe).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(500);
    expect(probe).toHaveBeenCalledOnce();
    monitor.dispose();
  });

  it('checkConnection starts reconnecting on failure and answers the current flag while busy', async () => {
    let finish: (v: boolean) => void = () => undefined;
    const { monitor } = monitorWith(() => new Promise<boolean>((r) => (finish = r)));
    const first = monitor.checkConnection();
    expect(await monitor.checkConnection()).toBe(true);
    finish(false);
    expect(await first).toBe(false);
    expect(monitor.state).toMatchObject({ isConnected: false, isReconnecting: true, reconnectAttempts: 1 });
    monitor.dispose();
  });

  it('computes the delays', () => {
    expect([1, 2, 3, 4, 5, 6, 10].map(reconnectDelay)).toEqual([2000, 4000, 8000, 16000, 30000, 30000, 30000]);
  });
});

describe('connection errors', () => {
  it.each<[unknown, boolean]>([
    [{ response: { status: 502 } }, true],
    [{ response: { status: 504 } }, true],
    [{ response: { status: 500 } }, false],
    [{ response: { status: 404 } }, false],
    [{ code: 'ECONNREFUSED' }, true],
    [{ code: 'ERR_NETWORK' }, true],
    [{ code: 'ERR_BAD_REQUEST' }, false],
    [{ message: 'Request failed: Service Unavailable' }, true],
    [{ message: 'Failed to fetch' }, true],
    [{ name: 'TimeoutError' }, true],
    [{ message: 'Request failed with status code 401' }, false],
    ['Network Error', false],
    [null, false],
  ])('%j → %s', (error, expected) => {
    expect(isConnectionError(error)).toBe(expected);
  });
});

describe('health check', () => {
  const base = async () => 'https://kestrova.app';
  it.each<[string, () => boolean, () => Promise<string>, typeof fetch, boolean]>([
    ['404 is reachable', () => true, base, (async () => new Response('', { status: 404 })) as typeof fetch, true],
    ['500 is reachable', () => true, base, (async () => new Response('', { status: 500 })) as typeof fetch, true],
    ['an exception is unreachable', () => true, base, (async () => Promise.reject(new TypeError('Failed to fetch'))) as typeof fetch, false],
    ['offline is unreachable at once', () => false, base, vi.fn() as unknown as typeof fetch, false],
    ['no backend URL', () => true, async () => '', vi.fn() as unknown as typeof fetch, false],
  ])('%s', async (_name, online, url, fetchFn, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(await probeBackend(url, fetchFn, online)).toBe(expected);
  });

  it('asks the REST root without caching', async () => {
    const fetchFn = vi.fn(async () => new Response('{}'));
    await probeBackend(async () => 'https://kestrova.app', fetchFn as unknown as typeof fetch, () => true);
    expect(fetchFn).toHaveBeenCalledWith('https://kestrova.app/wp-json/wp/v2/', expect.objectContaining({ cache: 'no-store', method: 'GET' }));
  });
});
