// Reordering the server cards by dragging: the press, the 6 px threshold, the nearest slot once per
// frame and the drop. The page supplies the pointer events, frames and measured slot centres.
export interface Point {
  x: number;
  y: number;
}

export const DRAG_START_DISTANCE = 6;
export const SLIDE_MS = 220;
export const SLIDE_CLEAR_MS = 240;

export const passedDragThreshold = (from: Point, to: Point): boolean => Math.hypot(to.x - from.x, to.y - from.y) >= DRAG_START_DISTANCE;

export function nearestSlot(centres: readonly Point[], pointer: Point): number {
  let best = -1;
  let bestDistance = Infinity;
  centres.forEach((c, i) => {
    const d = Math.hypot(c.x - pointer.x, c.y - pointer.y);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  });
  return best;
}

export function moveItem<T>(list: readonly T[], from: number, to: number): T[] {
  const out = [...list];
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item as T);
  return out;
}

const isIdentity = (order: readonly number[]) => order.every((v, i) => v === i);

export interface CardDragHost {
  requestFrame(callback: () => void): number;
  cancelFrame(handle: number): void;
  // Centres of the card slots at the last layout, in display order.
  slotCentres(): Point[];
  onDragStart(index: number): void;
  onPointerMove(pointer: Point): void;
  // Positions of the original cards in their new order.
  onOrderChange(order: number[]): void;
  onDragEnd(): void;
}

export type DropResult = { dragged: false } | { dragged: true; order: number[] | null };

export class CardDrag {
  private pressed: { index: number; count: number; start: Point } | null = null;
  private dragging = false;
  private pointer: Point = { x: 0, y: 0 };
  private order: number[] = [];
  private frame: number | null = null;
  private suppressClick = false;

  constructor(private readonly host: CardDragHost) {}

  get isDragging(): boolean {
    return this.dragging;
  }

  press(index: number, point: Point, count: number): void {
    this.reset();
    this.suppressClick = false;
    this.pressed = { index, count, start: point };
    this.pointer = point;
  }

  move(point: Point): void {
    if (!this.pressed) return;
    this.pointer = point;
    if (!this.dragging) {
      if (!passedDragThreshold(this.pressed.start, point)) return;
      this.dragging = true;
      this.order = Array.from({ length: this.pressed.count }, (_, i) => i);
      this.host.onDragStart(this.pressed.index);
    }
    this.host.onPointerMove(point);
    if (this.frame === null) {
      this.frame = this.host.requestFrame(() => {
        this.frame = null;
        this.placeAtPointer();
      });
    }
  }

  // A release ends the press; without a drag the click that follows opens the card.
  release(): DropResult {
    if (!this.pressed) return { dragged: false };
    if (!this.dragging) {
      this.reset();
      return { dragged: false };
    }
    if (this.frame !== null) {
      this.host.cancelFrame(this.frame);
      this.frame = null;
      this.placeAtPointer();
    }
    const order = this.order;
    this.reset();
    this.suppressClick = true;
    this.host.onDragEnd();
    return { dragged: true, order: isIdentity(order) ? null : order };
  }

  cancel(): void {
    const wasDragging = this.dragging;
    this.reset();
    if (wasDragging) {
      this.suppressClick = true;
      this.host.onDragEnd();
    }
  }

  // True once for the click that ends a drag.
  takeClickSuppression(): boolean {
    const value = this.suppressClick;
    this.suppressClick = false;
    return value;
  }

  private placeAtPointer(): void {
    if (!this.pressed || !this.dragging) return;
    const slot = nearestSlot(this.host.slotCentres(), this.pointer);
    if (slot < 0) return;
    const current = this.order.indexOf(this.pressed.index);
    if (slot === current) return;
    this.order = moveItem(this.order, current, slot);
    this.host.onOrderChange([...this.order]);
  }

  private reset(): void {
    if (this.frame !== null) this.host.cancelFrame(this.frame);
    this.frame = null;
    this.pressed = null;
    this.dragging = false;
    this.order = [];
  }
}

// Offsets that slide each card from its old place to its new one; moves under half a pixel stay put.
export function slideOffsets(before: ReadonlyMap<string, Point>, after: ReadonlyMap<string, Point>): Map<string, Point> {
  const out = new Map<string, Point>();
  for (const [key, next] of after) {
    const prev = before.get(key);
    if (!prev) continue;
    const dx = prev.x - next.x;
    const dy = prev.y - next.y;
    if (Math.abs(dx) >= 0.5 || Math.abs(dy) >= 0.5) out.set(key, { x: dx, y: dy });
  }
  return out;
}
