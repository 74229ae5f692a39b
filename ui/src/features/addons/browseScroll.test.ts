import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { restoreScroll, scrollAreaOf, throttledSaver } from './browseScroll';
import { leftForRatio, ratioForLeft } from './components/BackToTop';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('Browse scroll position', () => {
  it('is set at once and again after each delay, only while the tab is visible', () => {
    const area = document.createElement('div');
    const writes: number[] = [];
    Object.defineProperty(area, 'scrollTop', { get: () => 0, set: () => void writes.push(Date.now()) });
    let visible = true;
    const start = Date.now();
    restoreScroll(area, 900, () => visible);
    vi.advanceTimersByTime(120);
    visible = false;
    vi.advanceTimersByTime(1000);
    expect(writes.map((t) => t - start)).toEqual([0, 0, 16, 50, 120]);
  });

  it('stops restoring when cancelled', () => {
    const area = document.createElement('div');
    const stop = restoreScroll(area, 500, () => true);
    area.scrollTop = 0;
    stop();
    vi.advanceTimersByTime(1000);
    expect(area.scrollTop).toBe(0);
  });

  it('is saved at most every 100 ms, always with the latest value', () => {
    const saved: Array<[number, number]> = [];
    const start = Date.now();
    const saver = throttledSaver((top) => saved.push([Date.now() - start, top]));
    saver.push(10);
    vi.advanceTimersByTime(30);
    saver.push(20);
    vi.advanceTimersByTime(30);
    saver.push(30);
    vi.advanceTimersByTime(100);
    saver.push(40);
    vi.advanceTimersByTime(100);
    expect(saved).toEqual([[0, 10], [100, 30], [200, 40]]);
  });

  it('finds the nearest scrolling ancestor', () => {
    const outer = document.createElement('div');
    outer.style.overflowY = 'auto';
    const inner = document.createElement('div');
    const tab = document.createElement('div');
    outer.append(inner);
    inner.append(tab);
    document.body.append(outer);
    expect(scrollAreaOf(tab)).toBe(outer);
    outer.remove();
  });
});

describe('back-to-top place', () => {
  it.each([
    [0, 16],
    [1, 1000 - 42 - 16],
    [0.5, 16 + (1000 - 42 - 32) / 2],
    [7, 1000 - 42 - 16],
  ])('ratio %d sits %d px from the left of a 1000 px area', (ratio, left) => {
    expect(leftForRatio(ratio, 1000)).toBeCloseTo(left);
  });

  it('turns a dragged place back into a ratio within 0..1', () => {
    expect(ratioForLeft(16 + (1000 - 74) / 4, 1000)).toBeCloseTo(0.25);
    expect(ratioForLeft(-50, 1000)).toBe(0);
    expect(ratioForLeft(5000, 1000)).toBe(1);
  });
});
