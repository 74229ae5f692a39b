import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AddonInstallQueue, INSTALL_SETTLED_EVENT, installQueue } from './AddonInstallQueue';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function queueWithListener() {
  const settled = vi.fn();
  const queue = new AddonInstallQueue({ dispatchSettled: settled });
  const seen: Array<Record<string, unknown>> = [];
  queue.subscribeInstallSlots((snapshot) => seen.push(snapshot));
  seen.length = 0;
  return { queue, seen, settled };
}

describe('slots', () => {
  it('holds at most three installs and never the same id twice', () => {
    const { queue } = queueWithListener();
    expect(queue.acquireInstallSlot(1, { gameDir: '/g', folderNames: ['A'] })).toBe(true);
    expect(queue.acquireInstallSlot('1')).toBe(false);
    expect(queue.acquireInstallSlot(2)).toBe(true);
    expect(queue.acquireInstallSlot(3)).toBe(true);
    expect(queue.acquireInstallSlot(4)).toBe(false);
    expect(queue.installSlotCount()).toBe(3);
    expect(queue.getInstallSlot(4)).toBeNull();
    expect(queue.getInstallSlot(1)).toEqual({ id: '1', status: 'downloading', progress: 0, step: '', gameDir: '/g', folderNames: ['A'] });
    expect(queue.getInstallSlot(undefined)).toBeNull();
  });

  it('dispatches the settled event once, when the last slot is released, with that detail', () => {
    const { queue, settled } = queueWithListener();
    queue.acquireInstallSlot('a');
    queue.acquireInstallSlot('b');
    queue.releaseInstallSlot('a', { gameDir: '/g', addonId: 'a' });
    expect(settled).not.toHaveBeenCalled();
    queue.releaseInstallSlot('b', { gameDir: '/g', addonId: 'b' });
    queue.releaseInstallSlot('b', { gameDir: '/g', addonId: 'b' });
    expect(settled).toHaveBeenCalledTimes(1);
    expect(settled).toHaveBeenCalledWith({ gameDir: '/g', addonId: 'b' });
  });

  it('sends the settled event on the window by default', () => {
    const heard = vi.fn();
    window.addEventListener(INSTALL_SETTLED_EVENT, heard);
    installQueue.acquireInstallSlot('w');
    installQueue.releaseInstallSlot('w', { gameDir: '/x' });
    window.removeEventListener(INSTALL_SETTLED_EVENT, heard);
    expect((heard.mock.calls[0]![0] as CustomEvent).detail).toEqual({ gameDir: '/x' });
  });

  it('ignores updates to an id without a slot', () => {
    const { queue, seen } = queueWithListener();
    queue.updateInstallSlot('ghost', { progress: 50 });
    expect(seen).toHaveLength(0);
  });
});

describe('notifications', () => {
  it('coalesces ten progress updates within 100 ms into one now and one 150 ms after the second', () => {
    const { queue, seen } = queueWithListener();
    queue.acquireInstallSlot('x');
    seen.length = 0;
    for (let i = 1; i <= 10; i++) {
      queue.updateInstallSlot('x', { progress: i * 5 });
      vi.advanceTimersByTime(10);
    }
    expect(seen).toHaveLength(1);
    // The second update came at 10 ms; its timer fires at 160 ms; 100 ms have passed.
    vi.advanceTimersByTime(59);
    expect(seen).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(seen).toHaveLength(2);
    expect((seen[1]!['x'] as { progress: number }).progress).toBe(50);
    vi.advanceTimersByTime(1000);
    expect(seen).toHaveLength(2);
  });

  it.each([
    ['a new step', { step: 'Extracting files...' }, {}],
    ['a new status', { status: 'installing' }, {}],
    ['progress 0', { progress: 0 }, {}],
    ['progress 100', { progress: 100 }, {}],
    ['flush', { progress: 42 }, { flush: true }],
  ])('notifies %s at once and cancels the pending timer', (_name, patch, options) => {
    const { queue, seen } = queueWithListener();
    queue.acquireInstallSlot('x');
    queue.updateInstallSlot('x', { progress: 10 });
    queue.updateInstallSlot('x', { progress: 20 });
    seen.length = 0;
    queue.updateInstallSlot('x', patch, options);
    expect(seen).toHaveLength(1);
    vi.advanceTimersByTime(500);
    expect(seen).toHaveLength(1);
  });

  it('stays quiet for a patch the slot already shows, and still notifies a real change', () => {
    const { queue, seen } = queueWithListener();
    queue.acquireInstallSlot('x');
    queue.updateInstallSlot('x', { step: 'Extracting files...', progress: 70 });
    seen.length = 0;
    queue.updateInstallSlot('x', { step: 'Extracting files...' });
    queue.updateInstallSlot('x', { step: 'Extracting files...', progress: 70 });
    vi.advanceTimersByTime(500);
    expect(seen).toHaveLength(0);
    queue.updateInstallSlot('x', { step: 'Cleaning up...', progress: 70 });
    expect(seen).toHaveLength(1);
    expect(seen[0]!['x']).toMatchObject({ step: 'Cleaning up...', progress: 70 });
    queue.updateInstallSlot('x', { progress: 70 }, { flush: true });
    expect(seen).toHaveLength(2);
  });

  it('keeps telling the other listeners when one throws', () => {
    const { queue, seen } = queueWithListener();
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    queue.subscribeInstallSlots(() => {
      throw new Error('bad listener');
    });
    queue.acquireInstallSlot('x');
    expect(seen).toHaveLength(1);
    expect(error).toHaveBeenCalledWith('[AddonInstall] listener failed:', expect.any(Error));
    error.mockRestore();
  });
});

describe('extraction chain', () => {
  it('runs tasks one at a time and survives a failing task', async () => {
    vi.useRealTimers();
    const queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
    const order: string[] = [];
    let releaseFirst!: () => void;
    const first = queue.runExclusive(
      () =>
        new Promise<string>((resolve) => {
          order.push('first start');
          releaseFirst = () => resolve('first');
        }),
    );
    const failing = queue.runExclusive(() => {
      order.push('failing start');
      throw new Error('extract failed');
    });
    const third = queue.runExclusive(async () => {
      order.push('third start');
      return 'third';
    });
    await Promise.resolve();
    expect(order).toEqual(['first start']);
    releaseFirst();
    await expect(first).resolves.toBe('first');
    await expect(failing).rejects.toThrow('extract failed');
    await expect(third).resolves.toBe('third');
    expect(order).toEqual(['first start', 'failing start', 'third start']);
  });
});
