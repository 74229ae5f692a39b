import { useRef, useState, type PointerEvent } from 'react';
import { getScrollTopXRatio, setScrollTopXRatio } from '../BrowsePreferences';

const EDGE_PX = 16;
const BUTTON_PX = 42;
const DRAG_AFTER_PX = 6;

// The horizontal place of the button inside the scroll area for a stored ratio, and back.
export function leftForRatio(ratio: number, width: number): number {
  const span = Math.max(0, width - BUTTON_PX - 2 * EDGE_PX);
  return EDGE_PX + Math.min(1, Math.max(0, ratio)) * span;
}

export function ratioForLeft(left: number, width: number): number {
  const span = width - BUTTON_PX - 2 * EDGE_PX;
  return span > 0 ? Math.min(1, Math.max(0, (left - EDGE_PX) / span)) : 1;
}

// Scrolls the area to the top on a click; dragged sideways it moves and remembers its place.
export default function BackToTop({ area, label }: { area: HTMLElement; label: string }) {
  const [ratio, setRatio] = useState(getScrollTopXRatio);
  const drag = useRef<{ x: number; start: number; moved: boolean } | null>(null);
  const box = area === document.scrollingElement ? { left: 0, width: window.innerWidth } : area.getBoundingClientRect();

  const down = (e: PointerEvent<HTMLButtonElement>) => {
    drag.current = { x: e.clientX, start: leftForRatio(ratio, box.width), moved: false };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const move = (e: PointerEvent<HTMLButtonElement>) => {
    const d = drag.current;
    if (!d) return;
    const dx = e.clientX - d.x;
    if (!d.moved && Math.abs(dx) < DRAG_AFTER_PX) return;
    d.moved = true;
    setRatio(ratioForLeft(d.start + dx, box.width));
  };
  const up = () => {
    const d = drag.current;
    drag.current = null;
    if (d?.moved) setScrollTopXRatio(ratio);
    else area.scrollTo?.({ top: 0, behavior: 'smooth' });
  };

  return (
    <button
      type="button"
      className="btn btn-primary browse-top"
      aria-label={label}
      style={{ left: box.left + leftForRatio(ratio, box.width) }}
      onPointerDown={down}
      onPointerMove={move}
      onPointerUp={up}
      onPointerCancel={() => (drag.current = null)}
      onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && (e.preventDefault(), area.scrollTo?.({ top: 0, behavior: 'smooth' }))}
    >
      <i className="bi bi-arrow-up" />
    </button>
  );
}
