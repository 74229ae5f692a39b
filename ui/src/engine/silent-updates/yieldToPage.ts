// Lets the page paint between two pieces of background work. A hidden or minimised window stops
// animation frames, so the frame races a short timer rather than being awaited alone.
export const FRAME_WAIT_CAP_MS = 50;

export function yieldToPage(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const next = () => {
      if (done) return;
      done = true;
      setTimeout(resolve, 0);
    };
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(next);
    setTimeout(next, FRAME_WAIT_CAP_MS);
  });
}
