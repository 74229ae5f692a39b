// Folder cards dragged into a new order: the dragged card takes the place of the card whose centre
// is nearest to the pointer.
export const FOLDER_DRAG_START_PX = 6;
export const FOLDER_SLIDE_MS = 220;

export interface Point {
  x: number;
  y: number;
}

export const movedFarEnough = (from: Point, to: Point, threshold = FOLDER_DRAG_START_PX) => Math.hypot(to.x - from.x, to.y - from.y) >= threshold;

// `slots` are the centres of the card places, by position; answers the order with `dragged` moved there.
export function orderAfterDrag(order: readonly string[], dragged: string, pointer: Point, slots: readonly Point[]): string[] {
  const from = order.indexOf(dragged);
  if (from < 0 || slots.length === 0) return [...order];
  let nearest = 0;
  slots.forEach((c, i) => {
    const best = slots[nearest]!;
    if (Math.hypot(c.x - pointer.x, c.y - pointer.y) < Math.hypot(best.x - pointer.x, best.y - pointer.y)) nearest = i;
  });
  const to = Math.min(nearest, order.length - 1);
  if (to === from) return [...order];
  const next = order.filter((id) => id !== dragged);
  next.splice(to, 0, dragged);
  return next;
}

export const sameOrder = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, i) => id === b[i]);
