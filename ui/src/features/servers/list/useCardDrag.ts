// Wires the card drag controller to the page: window pointer listeners, the floating copy, the
// placeholder, the slide of the other cards and the page's grabbing cursor.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import { CardDrag, SLIDE_CLEAR_MS, SLIDE_MS, slideOffsets, type Point } from '../page/cardDrag';

export interface DragView {
  index: number;
  width: number;
  height: number;
  offset: Point;
}

const cardsIn = (grid: HTMLElement | null) => [...(grid?.querySelectorAll<HTMLElement>('[data-card-key]') ?? [])];

function positions(grid: HTMLElement | null): Map<string, Point> {
  const out = new Map<string, Point>();
  for (const el of cardsIn(grid)) {
    const r = el.getBoundingClientRect();
    out.set(el.dataset.cardKey!, { x: r.left, y: r.top });
  }
  return out;
}

function centres(grid: HTMLElement | null): Point[] {
  return cardsIn(grid).map((el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
}

export function useCardDrag({
  grid,
  floating,
  count,
  onDragStart,
  onDrop,
}: {
  grid: RefObject<HTMLElement | null>;
  floating: RefObject<HTMLElement | null>;
  count: number;
  onDragStart: () => void;
  onDrop: (order: number[]) => void;
}) {
  const [view, setView] = useState<DragView | null>(null);
  const [order, setOrder] = useState<number[] | null>(null);
  const slots = useRef<Point[]>([]);
  const before = useRef<Map<string, Point> | null>(null);
  const clearTimers = useRef<Array<ReturnType<typeof setTimeout>>>([]);
  const pressInfo = useRef<{ offset: Point; width: number; height: number } | null>(null);
  const pointer = useRef<Point>({ x: 0, y: 0 });
  const detach = useRef<() => void>(() => undefined);
  const callbacks = useRef({ onDragStart, onDrop });
  callbacks.current = { onDragStart, onDrop };

  // The floating copy keeps the pointer's offset inside the card.
  const placeFloating = () => {
    const el = floating.current;
    const info = pressInfo.current;
    if (el && info) el.style.transform = `translate(${pointer.current.x - info.offset.x}px, ${pointer.current.y - info.offset.y}px)`;
  };

  const [drag] = useState(
    () =>
      new CardDrag({
        requestFrame: (cb) => window.requestAnimationFrame(cb),
        cancelFrame: (id) => window.cancelAnimationFrame(id),
        slotCentres: () => slots.current,
        onDragStart: (index) => {
          const info = pressInfo.current!;
          slots.current = centres(grid.current);
          callbacks.current.onDragStart();
          document.body.style.cursor = 'grabbing';
          document.body.style.userSelect = 'none';
          setView({ index, ...info });
        },
        onPointerMove: (p) => {
          pointer.current = p;
          placeFloating();
        },
        onOrderChange: (next) => {
          before.current = positions(grid.current);
          setOrder(next);
        },
        onDragEnd: () => {
          document.body.style.cursor = '';
          document.body.style.userSelect = '';
        },
      }),
  );

  useLayoutEffect(() => {
    if (view) placeFloating();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [view]);

  // Slide every moved card from where it was; the slots are measured at this new layout.
  useLayoutEffect(() => {
    const old = before.current;
    if (!old) return;
    before.current = null;
    const cards = cardsIn(grid.current);
    for (const el of cards) {
      el.style.transition = '';
      el.style.transform = '';
    }
    const now = positions(grid.current);
    slots.current = centres(grid.current);
    const offsets = slideOffsets(old, now);
    const moved = cards.filter((el) => offsets.has(el.dataset.cardKey!));
    for (const el of moved) {
      const o = offsets.get(el.dataset.cardKey!)!;
      el.style.transform = `translate(${o.x}px, ${o.y}px)`;
    }
    void grid.current?.offsetWidth;
    for (const el of moved) {
      el.style.transition = `transform ${SLIDE_MS}ms ease`;
      el.style.transform = '';
    }
    clearTimers.current.push(
      setTimeout(() => {
        for (const el of moved) el.style.transition = '';
      }, SLIDE_CLEAR_MS),
    );
  }, [order, grid]);

  const finish = useCallback(
    (released: boolean) => {
      detach.current();
      const result = released ? drag.release() : (drag.cancel(), { dragged: false as const });
      setView(null);
      setOrder(null);
      if (result.dragged && result.order) callbacks.current.onDrop(result.order);
    },
    [drag],
  );

  const onCardPointerDown = useCallback(
    (index: number, e: ReactPointerEvent<HTMLElement>) => {
      if (e.button !== 0 || count < 2) return;
      if ((e.target as HTMLElement).closest('button, [data-card-menu]')) return;
      const rect = e.currentTarget.getBoundingClientRect();
      const start = { x: e.clientX, y: e.clientY };
      pressInfo.current = { offset: { x: e.clientX - rect.left, y: e.clientY - rect.top }, width: rect.width, height: rect.height };
      drag.press(index, start, count);
      detach.current();
      const move = (ev: PointerEvent) => drag.move({ x: ev.clientX, y: ev.clientY });
      const up = () => finish(true);
      const cancel = () => finish(false);
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', up);
      window.addEventListener('pointercancel', cancel);
      detach.current = () => {
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', up);
        window.removeEventListener('pointercancel', cancel);
        detach.current = () => undefined;
      };
    },
    [count, drag, finish],
  );

  useEffect(
    () => () => {
      detach.current();
      drag.cancel();
      clearTimers.current.forEach(clearTimeout);
    },
    [drag],
  );

  return { view, order, onCardPointerDown, takeClickSuppression: () => drag.takeClickSuppression() };
}
