import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useLayer } from '../../../components/useLayer';
import { ServerActions, type ServerActionHandlers } from './ServerActions';

const EDGE_MARGIN = 10;

// Keeps a menu opened at the pointer at least 10 px inside the window.
export function keepInside(at: { x: number; y: number }, size: { width: number; height: number }, view: { width: number; height: number }) {
  const clamp = (value: number, extent: number, limit: number) => Math.max(EDGE_MARGIN, Math.min(value, limit - extent - EDGE_MARGIN));
  return { x: clamp(at.x, size.width, view.width), y: clamp(at.y, size.height, view.height) };
}

export function ServerContextMenu({
  x,
  y,
  pinned,
  onClose,
  ...actions
}: ServerActionHandlers & { x: number; y: number; pinned: boolean; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState({ x, y });

  useLayoutEffect(() => {
    const rect = ref.current?.getBoundingClientRect();
    if (!rect) return;
    setPosition(keepInside({ x, y }, rect, { width: window.innerWidth, height: window.innerHeight }));
  }, [x, y]);

  useLayer(true, { onClose, ref });

  useEffect(() => {
    const outside = (target: EventTarget | null) => !(target instanceof Node && ref.current?.contains(target));
    // A right press elsewhere opens the next context menu instead.
    const onPress = (e: PointerEvent | MouseEvent) => e.button !== 2 && outside(e.target) && onClose();
    const onScroll = (e: Event) => outside(e.target) && onClose();
    window.addEventListener('mousedown', onPress, true);
    window.addEventListener('wheel', onScroll, true);
    window.addEventListener('scroll', onScroll, true);
    return () => {
      window.removeEventListener('mousedown', onPress, true);
      window.removeEventListener('wheel', onScroll, true);
      window.removeEventListener('scroll', onScroll, true);
    };
  }, [onClose]);

  return (
    <div
      ref={ref}
      className="dropdown-menu show server-context-menu"
      role="menu"
      data-testid="server-context-menu"
      style={{ position: 'fixed', left: position.x, top: position.y }}
      onContextMenu={(e) => e.preventDefault()}
    >
      <ServerActions pinned={pinned} {...actions} />
    </div>
  );
}
