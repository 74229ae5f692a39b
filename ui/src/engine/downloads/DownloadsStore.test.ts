import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DownloadsStore, FINISHED_DOWNLOADS_KEY, type KeyValueStorage } from './DownloadsStore';
import { downloadFigures, formatBytes } from './downloadFormat';

function memoryStorage(initial?: string): KeyValueStorage & { value: string | null } {
  const s = {
    value: initial ?? null,
    getItem: () => s.value,
    setItem: (_k: string, v: string) => {
      s.value = v;
    },
  };
  return s;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('downloads in progress', () => {
  it('batches updates into one change 150 ms later and skips removed ids', () => {
    const store = new DownloadsStore(memoryStorage());
    const changes = vi.fn();
    store.subscribe(changes);
    store.addDownload('a', { name: 'A', type: 'addon' });
    store.addDownload('b', { name: 'B', type: 'addon', status: 'installing', startTime: 5 });
    expect(store.getState().downloads['a']).toMatchObject({ status: 'downloading', startTime: 1_000_000 });
    expect(store.getState().downloads['b']).toMatchObject({ status: 'installing', startTime: 5 });
    changes.mockClear();
    store.updateDownload('a', { progress: 10 });
    store.updateDownload('a', { progress: 20, step: 'x' });
    store.updateDownload('b', { progress: 50 });
    store.updateDownload('ghost', { progress: 1 });
    vi.advanceTimersByTime(149);
    expect(changes).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(changes).toHaveBeenCalledTimes(1);
    expect(store.getState().downloads['a']).toMatchObject({ progress: 20, step: 'x' });
    expect(store.getState().downloads['ghost']).toBeUndefined();
    expect(store.activeDownloads.map((d) => d.id)).toEqual(['a', 'b']);
  });

  it('drops the pending batch of a removed download', () => {
    const store = new DownloadsStore(null);
    store.addDownload('a', { name: 'A' });
    store.updateDownload('a', { progress: 90 });
    store.removeDownload('a');
    store.addDownload('a', { name: 'A again' });
    vi.advanceTimersByTime(150);
    expect(store.getState().downloads['a']?.progress).toBeUndefined();
  });

  it('shows a completed download at 100 %, even after a late patch of the same batch', () => {
    const store = new DownloadsStore(memoryStorage());
    store.addDownload('a', { name: 'A', type: 'addon', progress: 40 });
    store.updateDownload('a', { status: 'completed', step: 'Installation complete', progress: 100 });
    store.updateDownload('a', { progress: 0 });
    vi.advanceTimersByTime(150);
    expect(store.getState().downloads['a']).toMatchObject({ status: 'completed', progress: 100 });
  });
});

describe('history', () => {
  it('records a completed download as last shown, newest first, capped at 20, persisted', () => {
    const storage = memoryStorage();
    const store = new DownloadsStore(storage);
    store.addDownload('addon-1-5', { name: 'One', type: 'addon', image: 12, serverName: 'Realm' });
    store.updateDownload('addon-1-5', { name: 'One (renamed)' });
    vi.setSystemTime(2_000_000);
    store.completeDownload('addon-1-5');
    expect(store.getState().downloads).toEqual({});
    expect(store.getState().finishedDownloads[0]).toEqual({
      id: 'addon-1-5-finished-2000000',
      type: 'addon',
      name: 'One (renamed)',
      image: 12,
      serverName: 'Realm',
      completedAt: 2_000_000,
      status: 'completed',
    });
    for (let i = 0; i < 25; i++) store.completeDownload(`x${i}`, { name: `X${i}` });
    const rows = JSON.parse(storage.value!);
    expect(rows).toHaveLength(20);
    expect(rows[0].name).toBe('X24');
  });

  it('records an id that is not in the list from info, else Unknown', () => {
    const store = new DownloadsStore(null);
    store.completeDownload('gone', { name: 'From info' });
    store.completeDownload('gone2');
    expect(store.getState().finishedDownloads.map((r) => [r.name, r.serverName, r.type, r.image])).toEqual([
      ['Unknown', 'Unknown', 'addon', 'public/default-image.jpg'],
      ['From info', 'Unknown', 'addon', 'public/default-image.jpg'],
    ]);
  });

  it.each([
    ['25 stored rows', JSON.stringify(Array.from({ length: 25 }, (_, i) => ({ id: `r${i}` }))), 20],
    ['not an array', '{"id":1}', 0],
    ['not JSON', '{', 0],
    ['nothing', undefined, 0],
  ])('reads %s as %d rows', (_name, stored, count) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(new DownloadsStore(memoryStorage(stored)).getState().finishedDownloads).toHaveLength(count);
  });

  it('keeps working when storage refuses writes', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const store = new DownloadsStore({
      getItem: () => null,
      setItem: () => {
        throw new Error('quota');
      },
    });
    store.completeDownload('a', { name: 'A' });
    expect(store.getState().finishedDownloads).toHaveLength(1);
    expect(error).toHaveBeenCalledWith('[Downloads] Failed to persist finished downloads:', expect.any(Error));
  });
});

describe('download figures', () => {
  const t = (key: string, p?: Record<string, unknown>) =>
    ({
      'modals.downloads.calculating': 'Calculating...',
      'modals.downloads.secondsRemaining': `${p?.['seconds']}s remaining`,
      'modals.downloads.timeRemaining': `${p?.['minutes']}m ${p?.['seconds']}s remaining`,
    })[key] ?? key;
  const base = { id: 'd', type: 'addon', name: 'D', status: 'downloading', progress: 50 };

  it.each([
    [{ downloadedBytes: 5_000_000, totalBytes: 10_000_000, startTime: 1_000 }, 11_000, '4.77 MB / 9.54 MB • 488.28 KB/s • 10s remaining'],
    [{ downloadedBytes: 1_000, totalBytes: 1_000_000, startTime: 1_000 }, 11_000, '1000 B / 976.56 KB • 100 B/s • 166m 30s remaining'],
    [{ downloadedBytes: 0, totalBytes: 2048, startTime: 0 }, 10_000, '0 B / 2 KB • 0 B/s • Calculating...'],
    [{ downloadedBytes: 10, totalBytes: 20, startTime: 5_000 }, 5_000, '10 B / 20 B • 0 B/s • Calculating...'],
    [{ startTime: 0 }, 10_000, '50%'],
  ])('%j after %d ms', (timing, now, expected) => {
    expect(downloadFigures({ ...base, ...timing } as never, now, t)).toBe(expected);
  });

  it.each([
    [0, '0 B'],
    [undefined, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [5 * 1024 ** 4, '5120 GB'],
  ])('formatBytes(%j) = %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

it('uses the storage key the history has always used', () => {
  expect(FINISHED_DOWNLOADS_KEY).toBe('kestrovaFinishedDownloads');
});
