import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { arcHeight, CATCH_CLASS, flightFrames, flightSize, flyToDownloads } from './installFlight';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('install flight', () => {
  it.each([
    [undefined, undefined, 48],
    [100, 80, 56],
    [40, 30, 30],
    [10, 10, 28],
  ])('a %s x %s thumbnail flies at %i px', (w, h, size) => {
    expect(flightSize(w, h)).toBe(size);
  });

  it.each([
    [0, 72],
    [300, 122],
    [-300, 122],
    [1000, 140],
  ])('an arc over %i px is %i px high', (dx, height) => {
    expect(arcHeight(dx)).toBeCloseTo(height);
  });

  it('ends at the target, shrunk, faded and turned in the direction of travel', () => {
    const right = flightFrames({ x: 0, y: 0 }, { x: 300, y: 100 });
    expect(right.map((f) => f.offset)).toEqual([0, 0.28, 0.58, 1]);
    expect(right.at(-1)).toMatchObject({ transform: 'translate(300px, 100px) scale(0.16) rotate(420deg)', opacity: 0.2 });
    expect(String(right[1]!.transform)).toMatch(/rotate\(110deg\)/);
    expect(String(flightFrames({ x: 0, y: 0 }, { x: -300, y: 100 }).at(-1)!.transform)).toMatch(/rotate\(-420deg\)/);
  });

  it('marks the Downloads entry at once where elements cannot animate, for 520 ms', () => {
    const card = document.createElement('div');
    const target = document.createElement('button');
    document.body.append(card, target);
    flyToDownloads(card, 'public/a.png', target);
    expect(target.classList.contains(CATCH_CLASS)).toBe(true);
    vi.advanceTimersByTime(520);
    expect(target.classList.contains(CATCH_CLASS)).toBe(false);
  });

  it('measures at once and takes off only when scheduled, so the install starts first', () => {
    const card = document.createElement('div');
    card.append(Object.assign(document.createElement('img'), { src: 'https://img.test/card.png' }));
    const target = document.createElement('button');
    document.body.append(card, target);
    const animate = vi.fn(() => ({}) as Animation);
    Object.defineProperty(HTMLElement.prototype, 'animate', { value: animate, configurable: true });
    try {
      const scheduled: Array<() => void> = [];
      flyToDownloads(card, 'public/a.png', target, (run) => scheduled.push(run));
      expect(document.querySelector('.install-flight')).toBeNull();
      expect(animate).not.toHaveBeenCalled();
      expect(scheduled).toHaveLength(1);
      scheduled[0]!();
      expect((document.querySelector('.install-flight') as HTMLImageElement).src).toBe('https://img.test/card.png');
      expect(animate).toHaveBeenCalledTimes(1);
    } finally {
      delete (HTMLElement.prototype as { animate?: unknown }).animate;
    }
  });

  it('does nothing without a Downloads entry', () => {
    flyToDownloads(document.createElement('div'), 'public/a.png', null);
    expect(document.body.children).toHaveLength(0);
  });
});
