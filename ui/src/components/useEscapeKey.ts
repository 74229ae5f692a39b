import { useLayoutEffect, useRef } from 'react';

// Calls onEscape for an Escape pressed anywhere while `active`. Bound as the caller is put on the
// page (not after it paints), so an Escape pressed the moment a dialog shows closes it.
export function useEscapeKey(onEscape: () => void, active = true): void {
  const latest = useRef(onEscape);
  latest.current = onEscape;
  useLayoutEffect(() => {
    if (!active) return undefined;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') latest.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [active]);
}
