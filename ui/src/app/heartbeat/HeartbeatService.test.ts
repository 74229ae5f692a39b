import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HttpAnswer, HttpRequest } from '../../features/account/backendHttp';
import { HeartbeatService, type HeartbeatDeps } from './HeartbeatService';

function setup(over: Partial<HeartbeatDeps> = {}, answer: () => Promise<HttpAnswer> = async () => ({ status: 200, statusText: 'OK', data: { success: true } })) {
  const sent: Array<{ at: number; body: unknown }> = [];
  const deps: HeartbeatDeps = {
    isBridgeReady: () => true,
    retrieveUuid: vi.fn(async () => ({ success: true, uuid: 'uuid-1' })),
    storeUuid: vi.fn(async () => ({ success: true })),
    getAppVersion: async () => ({ version: '2.0.7', platform: 'linux' }),
    retrieveUser: async () => ({ success: true, user: { id: 42 } }),
    getBackendUrl: async () => 'https://kestrova.test',
    http: async (r: HttpRequest) => {
      expect(r).toMatchObject({ method: 'POST', url: 'https://kestrova.test/wp-json/wp/v2/app/heartbeat' });
      sent.push({ at: Date.now(), body: r.data });
      return answer();
    },
    ...over,
  };
  return { service: new HeartbeatService(deps), deps, sent };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('heartbeat', () => {
  it('sends at once and every 45 s with the user id, and nothing after stop', async () => {
    const { service, sent } = setup();
    service.start();
    service.start();
    await vi.advanceTimersByTimeAsync(90000);
    expect(sent.map((s) => s.at)).toEqual([0, 45000, 90000]);
    expect(sent[0]!.body).toEqual({ uuid: 'uuid-1', app_version: '2.0.7', platform: 'linux', user_id: 42 });
    service.stop();
    await vi.advanceTimersByTimeAsync(90000);
    expect(sent).toHaveLength(3);
  });

  it('leaves out user_id for a guest and empty values', async () => {
    const { service, sent } = setup({ retrieveUser: async () => ({ success: false, error: 'Not found' }), getAppVersion: async () => ({ version: '', platform: 'linux' }) });
    await service.sendHeartbeat();
    expect(sent[0]!.body).toEqual({ uuid: 'uuid-1', platform: 'linux' });
  });

  it('retries after 1, 2 and 4 s, then waits for the next interval with a fresh count', async () => {
    const warn = vi.mocked(console.warn);
    const { service, sent } = setup({}, () => Promise.reject(new Error('Network Error')));
    service.start();
    await vi.advanceTimersByTimeAsync(44000);
    expect(sent.map((s) => s.at)).toEqual([0, 1000, 3000, 7000]);
    expect(warn).toHaveBeenCalledWith('[Heartbeat] Max retries (3) reached. Will retry on next interval.');
    await vi.advanceTimersByTimeAsync(10000);
    expect(sent.map((s) => s.at).slice(4)).toEqual([45000, 46000, 48000, 52000]);
    service.stop();
  });

  it('a send that fails after stop schedules no retry', async () => {
    let fail: (error: Error) => void = () => undefined;
    const { service, sent } = setup({}, () => new Promise<HttpAnswer>((_, reject) => (fail = reject)));
    service.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toHaveLength(1);
    service.stop();
    fail(new Error('Network Error'));
    await vi.advanceTimersByTimeAsync(60000);
    expect(sent).toHaveLength(1);
  });

  it('a 200 with success false neither retries nor resets the count', async () => {
    let fail = true;
    const { service, sent } = setup({}, async () => (fail ? Promise.reject(new Error('down')) : { status: 200, statusText: 'OK', data: { success: false } }));
    await service.sendHeartbeat();
    fail = false;
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent).toHaveLength(2);
    fail = true;
    await service.sendHeartbeat();
    // The count stayed at 1, so the next retry waits 2 s.
    await vi.advanceTimersByTimeAsync(1999);
    expect(sent).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toHaveLength(4);
  });

  it('creates and stores an identifier once when the native one fails, shared by concurrent callers', async () => {
    const { service, deps } = setup({ retrieveUuid: vi.fn(async () => ({ success: false })), randomUuid: () => 'made-here' });
    const [a, b] = await Promise.all([service.getInstallationUuid(), service.getInstallationUuid()]);
    expect([a, b, await service.getInstallationUuid()]).toEqual(['made-here', 'made-here', 'made-here']);
    expect(deps.retrieveUuid).toHaveBeenCalledTimes(1);
    expect(deps.storeUuid).toHaveBeenCalledTimes(1);
    expect(deps.storeUuid).toHaveBeenCalledWith('made-here');
  });

  it('skips without an identifier and does not retry', async () => {
    const { service, sent } = setup({ isBridgeReady: () => false });
    service.start();
    await vi.advanceTimersByTimeAsync(10000);
    expect(sent).toEqual([]);
    expect(console.warn).toHaveBeenCalledWith('[Heartbeat] UUID not available, skipping heartbeat');
    service.stop();
  });
});
