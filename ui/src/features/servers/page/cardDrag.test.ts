import { describe, expect, it } from 'vitest';
import { CardDrag, slideOffsets, type CardDragHost, type Point } from './cardDrag';

// Three cards in a row, 100 px apart; frames run only when the test says so.
function setup() {
  const frames = new Map<number, () => void>();
  let nextFrame = 1;
  const log: string[] = [];
  const orders: number[][] = [];
  const host: CardDragHost = {
    requestFrame: (cb) => {
      frames.set(nextFrame, cb);
      return nextFrame++;
    },
    cancelFrame: (id) => void frames.delete(id),
    slotCentres: () => [0, 100, 200].map((x) => ({ x, y: 0 })),
    onDragStart: (i) => log.push(`start ${i}`),
    onPointerMove: () => undefined,
    onOrderChange: (order) => orders.push(order),
    onDragEnd: () => log.push('end'),
  };
  const runFrames = () => {
    const pending = [...frames.values()];
    frames.clear();
    pending.forEach((cb) => cb());
  };
  return { drag: new CardDrag(host), log, orders, frames, runFrames };
}

const at = (x: number, y = 0): Point => ({ x, y });

describe('CardDrag threshold', () => {
  it.each<[string, Point, boolean]>([
    ['5 px right opens the card', at(5), false],
    ['3,4 px diagonal (5 px) opens the card', at(3, 4), false],
    ['6 px starts a drag', at(6), true],
    ['6 px straight up starts a drag', at(0, -6), true],
  ])('%s', (_name, to, drags) => {
    const { drag, log } = setup();
    drag.press(0, at(0), 3);
    drag.move(to);
    const result = drag.release();
    expect(result.dragged).toBe(drags);
    expect(log).toEqual(drags ? ['start 0', 'end'] : []);
    // The click that follows the release opens the card only when nothing was dragged.
    expect(drag.takeClickSuppression()).toBe(drags);
  });
});

describe('CardDrag ordering', () => {
  it('moves the dragged card to the nearest slot at most once per frame', () => {
    const { drag, orders, frames, runFrames } = setup();
    drag.press(0, at(0), 3);
    drag.move(at(60));
    drag.move(at(120));
    drag.move(at(190));
    expect(frames.size).toBe(1);
    expect(orders).toEqual([]);
    runFrames();
    expect(orders).toEqual([[1, 2, 0]]);
    expect(drag.release()).toEqual({ dragged: true, order: [1, 2, 0] });
  });

  it('places the last pointer position on release even before its frame ran', () => {
    const { drag, frames } = setup();
    drag.press(2, at(200), 3);
    drag.move(at(10));
    expect(drag.release()).toEqual({ dragged: true, order: [2, 0, 1] });
    expect(frames.size).toBe(0);
  });

  it('a card dropped where it started saves nothing', () => {
    const { drag, runFrames } = setup();
    drag.press(1, at(100), 3);
    drag.move(at(190));
    runFrames();
    drag.move(at(104));
    runFrames();
    expect(drag.release()).toEqual({ dragged: true, order: null });
  });

  it('a new press clears the suppression left by a drag released elsewhere', () => {
    const { drag } = setup();
    drag.press(0, at(0), 3);
    drag.move(at(50));
    drag.release();
    drag.press(1, at(100), 3);
    drag.release();
    expect(drag.takeClickSuppression()).toBe(false);
  });
});

describe('slideOffsets', () => {
  it('slides cards from their old places and leaves sub-pixel moves alone', () => {
    const before = new Map([
      ['a', at(0)],
      ['b', at(100)],
      ['c', at(200.3)],
    ]);
    const after = new Map([
      ['a', at(100)],
      ['b', at(0)],
      ['c', at(200)],
    ]);
    expect(slideOffsets(before, after)).toEqual(
      new Map([
        ['a', at(-100)],
        ['b', at(100)],
      ]),
    );
  });
});
