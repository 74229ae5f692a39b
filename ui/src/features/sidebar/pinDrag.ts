// Reordering pinned servers by dragging: the 6 px threshold, the nearest slot, and whether the
// release changed the order. Pointer and layout details stay in the component.
export const DRAG_THRESHOLD_PX = 6;

export interface Point {
  x: number;
  y: number;
}

const squared = (a: Point, b: Point) => (a.x - b.x) ** 2 + (a.y - b.y) ** 2;

export function passesDragThreshold(start: Point, current: Point): boolean {
  return squared(start, current) >= DRAG_THRESHOLD_PX * DRAG_THRESHOLD_PX;
}

export function nearestSlot(centres: readonly Point[], point: Point): number {
  let best = -1;
  let bestDistance = Infinity;
  centres.forEach((centre, index) => {
    const distance = squared(centre, point);
    if (distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  });
  return best;
}

export function moveTo<T>(list: readonly T[], from: number, to: number): T[] {
  const out = [...list];
  if (from < 0 || to < 0 || from >= out.length || to >= out.length || from === to) return out;
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item!);
  return out;
}

export type PressResult = 'ignored' | 'pressed';
export type ReleaseResult = { kind: 'click' } | { kind: 'drop'; order: string[] | null };

// One press of a pinned entry: it becomes a drag only past the threshold; the working order
// follows the nearest slot; the release tells whether it was a click or a drop (with the new
// order, or null when nothing moved).
export class PinDragSession {
  private start: Point | null = null;
  private grabbed: string | null = null;
  private initial: string[] = [];
  private working: string[] = [];
  dragging = false;

  press(keys: readonly string[], key: string, point: Point, button = 0): PressResult {
    if (keys.length < 2 || button !== 0 || !keys.includes(key)) return 'ignored';
    this.start = point;
    this.grabbed = key;
    this.initial = [...keys];
    this.working = [...keys];
    this.dragging = false;
    return 'pressed';
  }

  get pressed(): boolean {
    return this.start !== null;
  }

  get grabbedKey(): string | null {
    return this.grabbed;
  }

  get order(): readonly string[] {
    return this.working;
  }

  // True when this move started the drag.
  move(point: Point): boolean {
    if (!this.start || this.dragging) return false;
    if (!passesDragThreshold(this.start, point)) return false;
    this.dragging = true;
    return true;
  }

  // Slot centres are those of the current working order. Answers whether the order changed.
  reorder(grabPoint: Point, centres: readonly Point[]): boolean {
    if (!this.dragging || this.grabbed === null) return false;
    const target = nearestSlot(centres, grabPoint);
    const from = this.working.indexOf(this.grabbed);
    if (target < 0 || target === from) return false;
    this.working = moveTo(this.working, from, target);
    return true;
  }

  release(): ReleaseResult {
    const wasDrag = this.dragging;
    const changed = this.working.some((key, i) => key !== this.initial[i]);
    const order = changed ? [...this.working] : null;
    this.start = null;
    this.grabbed = null;
    this.dragging = false;
    return wasDrag ? { kind: 'drop', order } : { kind: 'click' };
  }
}
