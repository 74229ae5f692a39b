import { afterEach, describe, expect, it, vi } from 'vitest';
import { yieldToPage } from './yieldToPage';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('yieldToPage', () => {
  it('goes on without animation frames, as in a hidden window', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('requestAnimationFrame', () => 0);
    let done = false;
    void yieldToPage().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(49);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(2);
    expect(done).toBe(true);
  });

  it('continues right after a frame when frames run', async () => {
    vi.useFakeTimers();
    let frame: () => void = () => undefined;
    vi.stubGlobal('requestAnimationFrame', (cb: () => void) => ((frame = cb), 1));
    let done = false;
    void yieldToPage().then(() => (done = true));
    frame();
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
  });
});
