import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppUpdateController, type UpdateBridge } from './AppUpdateController';

type Name = 'onUpdateAvailable' | 'onUpdateProgress' | 'onUpdateDownloaded' | 'onUpdateError' | 'onUpdateNotAvailable';

function fakeBridge(overrides: Partial<Pick<UpdateBridge, 'checkForUpdates' | 'installUpdate'>> = {}) {
  const handlers = new Map<Name, (p: unknown) => void>();
  const sub = (name: Name) => (h: (p: unknown) => void) => {
    handlers.set(name, h);
    return () => handlers.delete(name);
  };
  const bridge: UpdateBridge = {
    checkForUpdates: vi.fn(async () => null),
    installUpdate: vi.fn(() => new Promise<never>(() => undefined)),
    onUpdateAvailable: sub('onUpdateAvailable'),
    onUpdateProgress: sub('onUpdateProgress'),
    onUpdateDownloaded: sub('onUpdateDownloaded'),
    onUpdateError: sub('onUpdateError'),
    onUpdateNotAvailable: sub('onUpdateNotAvailable'),
    ...overrides,
  };
  const emit = (name: Name, payload?: unknown) => handlers.get(name)?.(payload);
  return { bridge, emit, handlers };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

// The native check's words for a copy that was not installed from a package.
const SOURCE_NOTICE = 'Version 2.1.0 is available, but this copy was not installed from a package, so it is not replaced by one: update it from its source instead.';

afterEach(() => vi.restoreAllMocks());

describe('AppUpdateController', () => {
  it('follows the event sequences to the expected status', async () => {
    const cases: Array<{ events: Array<[Name, unknown?]>; status: string; progress: number; version: string }> = [
      { events: [['onUpdateAvailable', { version: '2.1.0' }]], status: 'downloading', progress: 0, version: '2.1.0' },
      { events: [['onUpdateAvailable', { version: '2.1.0' }], ['onUpdateProgress', 37]], status: 'downloading', progress: 37, version: '2.1.0' },
      { events: [['onUpdateAvailable', {}], ['onUpdateProgress', 'x']], status: 'downloading', progress: 0, version: '' },
      {
        events: [['onUpdateAvailable', { version: '2.1.0' }], ['onUpdateProgress', 100], ['onUpdateDownloaded', { version: '2.1.0' }]],
        status: 'ready',
        progress: 100,
        version: '2.1.0',
      },
      // Progress after the download finished leaves it ready.
      { events: [['onUpdateDownloaded', { version: '3.0.0' }], ['onUpdateProgress', 40]], status: 'ready', progress: 40, version: '3.0.0' },
      // Not-available during a download does not hide the entry.
      { events: [['onUpdateAvailable', { version: '2.1.0' }], ['onUpdateNotAvailable']], status: 'downloading', progress: 0, version: '2.1.0' },
      { events: [['onUpdateDownloaded', { version: '2' }], ['onUpdateNotAvailable']], status: 'ready', progress: 100, version: '2' },
      { events: [['onUpdateError', 'bad signature'], ['onUpdateNotAvailable']], status: 'idle', progress: 0, version: '' },
      { events: [['onUpdateAvailable', { version: '2' }], ['onUpdateError', 'bad signature']], status: 'error', progress: 0, version: '2' },
      // A copy no package installed hears of the newer version as information, at every start.
      { events: [['onUpdateError', SOURCE_NOTICE]], status: 'source', progress: 0, version: '2.1.0' },
      { events: [['onUpdateError', SOURCE_NOTICE], ['onUpdateNotAvailable']], status: 'idle', progress: 0, version: '2.1.0' },
      { events: [['onUpdateError', `Update server answered HTTP status 500: ${SOURCE_NOTICE}`]], status: 'error', progress: 0, version: '' },
    ];
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    for (const c of cases) {
      const { bridge, emit } = fakeBridge();
      const controller = new AppUpdateController(bridge);
      controller.start();
      for (const [name, payload] of c.events) emit(name, payload);
      expect(controller.getSnapshot(), JSON.stringify(c.events)).toEqual({ status: c.status, progress: c.progress, version: c.version });
    }
  });

  it('starts one check after subscribing and stops listening on stop', async () => {
    const { bridge, handlers } = fakeBridge();
    const controller = new AppUpdateController(bridge);
    controller.start();
    await flush();
    expect(bridge.checkForUpdates).toHaveBeenCalledTimes(1);
    expect(handlers.size).toBe(5);
    controller.stop();
    expect(handlers.size).toBe(0);
  });

  it('a failed first check is only logged', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { bridge } = fakeBridge({ checkForUpdates: vi.fn(async () => Promise.reject(new Error('offline'))) });
    const controller = new AppUpdateController(bridge);
    controller.start();
    await flush();
    expect(controller.getSnapshot().status).toBe('idle');
    expect(error).toHaveBeenCalledWith('[Kestrova] Update check failed:', expect.any(Error));
  });

  it('install only acts when ready and a failed restart becomes error', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const installUpdate = vi.fn(async () => Promise.reject(new Error('no package')));
    const { bridge, emit } = fakeBridge({ installUpdate });
    const controller = new AppUpdateController(bridge);
    controller.start();
    controller.install();
    expect(installUpdate).not.toHaveBeenCalled();
    emit('onUpdateDownloaded', { version: '2' });
    controller.install();
    expect(controller.getSnapshot().status).toBe('installing');
    await flush();
    expect(controller.getSnapshot().status).toBe('error');
  });

  it('retry only acts in error: resets and checks again, a failed check is an error again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const checkForUpdates = vi.fn(async () => null);
    const { bridge, emit } = fakeBridge({ checkForUpdates });
    const controller = new AppUpdateController(bridge);
    controller.start();
    await flush();
    controller.retry();
    await flush();
    expect(checkForUpdates).toHaveBeenCalledTimes(1);

    emit('onUpdateAvailable', { version: '2' });
    emit('onUpdateProgress', 50);
    emit('onUpdateError', 'broken');
    checkForUpdates.mockRejectedValueOnce(new Error('offline'));
    controller.retry();
    expect(controller.getSnapshot()).toMatchObject({ status: 'idle', progress: 0 });
    await flush();
    expect(checkForUpdates).toHaveBeenCalledTimes(2);
    expect(controller.getSnapshot().status).toBe('error');
  });
});
