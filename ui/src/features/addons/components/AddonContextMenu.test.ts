import { describe, expect, it } from 'vitest';
import { menuPosition } from './AddonContextMenu';

describe('context menu placement with its height', () => {
  it.each([
    ['fits below the pointer', 100, 200, 300, { left: 100, top: 200 }],
    ['moves up so its bottom stays 10 px inside', 100, 700, 300, { left: 100, top: 800 - 300 - 10 }],
    ['a menu taller than the window starts at the top margin', 100, 400, 900, { left: 100, top: 10 }],
    ['right and bottom corner at once', 990, 790, 200, { left: 1000 - 350 - 10, top: 800 - 200 - 10 }],
  ])('%s', (_name, x, y, height, expected) => {
    expect(menuPosition(x, y, { width: 1000, height: 800 }, height)).toEqual(expected);
  });
});
