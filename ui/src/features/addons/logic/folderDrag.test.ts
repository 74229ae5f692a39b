import { describe, expect, it } from 'vitest';
import { movedFarEnough, orderAfterDrag } from './folderDrag';

// Three cards in a row, 100 px apart.
const SLOTS = [{ x: 50, y: 20 }, { x: 150, y: 20 }, { x: 250, y: 20 }];

describe('folder card drag', () => {
  it.each([
    ['to the last place', 'a', { x: 240, y: 30 }, ['b', 'c', 'a']],
    ['to the first place', 'c', { x: 60, y: 0 }, ['c', 'a', 'b']],
    ['one place on', 'a', { x: 140, y: 20 }, ['b', 'a', 'c']],
    ['nowhere new', 'b', { x: 160, y: 40 }, ['a', 'b', 'c']],
    ['beyond the end', 'a', { x: 900, y: 20 }, ['b', 'c', 'a']],
  ])('%s', (_name, dragged, pointer, expected) => {
    expect(orderAfterDrag(['a', 'b', 'c'], dragged, pointer, SLOTS)).toEqual(expected);
  });

  it('starts only after the pointer moved 6 px', () => {
    expect(movedFarEnough({ x: 0, y: 0 }, { x: 3, y: 4 })).toBe(false);
    expect(movedFarEnough({ x: 0, y: 0 }, { x: 6, y: 0 })).toBe(true);
  });
});
