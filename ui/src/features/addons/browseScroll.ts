// Where Browse scrolls, and how its saved position comes back: the scroll area is an ancestor
// that may only exist a few frames after the tab mounts, and the list may grow in those frames.
export const SCROLL_RESTORE_DELAYS_MS = [0, 16, 50, 120, 250, 400, 700];
export const SCROLL_SAVE_INTERVAL_MS = 100;
export const SCROLL_AREA_FRAMES = 40;

export function scrollAreaOf(el: HTMLElement | null): HTMLElement | null {
  for (let node = el?.parentElement ?? null; node; node = node.parentElement) {
    const style = window.getComputedStyle(node);
    if (/(auto|scroll)/.test(`${style.overflowY} ${style.overflow}`)) return node;
  }
  return null;
}

// Looks the scroll area up once per animation frame until found or the frames run out.
export function watchScrollArea(el: () => HTMLElement | null, found: (area: HTMLElement | null) => void, frames = SCROLL_AREA_FRAMES): () => void {
  const frame = typeof requestAnimationFrame === 'function' ? requestAnimationFrame : (f: () => void) => setTimeout(f, 16) as unknown as number;
  const cancel = typeof cancelAnimationFrame === 'function' ? cancelAnimationFrame : (h: number) => clearTimeout(h);
  let handle = 0;
  let left = frames;
  const attempt = () => {
    const area = scrollAreaOf(el());
    if (area || --left <= 0) return found(area);
    handle = frame(attempt);
  };
  attempt();
  return () => cancel(handle);
}

// Sets the position at once and again after each delay while `visible` holds.
export function restoreScroll(area: HTMLElement, top: number, visible: () => boolean): () => void {
  const apply = () => {
    if (visible()) area.scrollTop = top;
  };
  apply();
  const timers = SCROLL_RESTORE_DELAYS_MS.map((ms) => setTimeout(apply, ms));
  return () => timers.forEach(clearTimeout);
}

// Calls `save` at most once per interval while scrolling goes on, always with the latest value.
export function throttledSaver(save: (top: number) => void, interval = SCROLL_SAVE_INTERVAL_MS) {
  let last = -Infinity;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let pending = 0;
  const flush = () => {
    timer = null;
    last = Date.now();
    save(pending);
  };
  return {
    push(top: number) {
      pending = top;
      if (timer) return;
      const wait = last + interval - Date.now();
      if (wait <= 0) flush();
      else timer = setTimeout(flush, wait);
    },
    cancel() {
      if (timer) clearTimeout(timer);
      timer = null;
    },
  };
}
