import { describe, expect, it } from 'vitest';
import { menuFit } from './AppSelect';

describe('where an opening select list goes', () => {
  it.each([
    ['below with room to spare', { top: 100, bottom: 140 }, 'auto', { placement: 'bottom', maxHeight: 300 }],
    // The new-server form at 1280x720: the list would reach past the bottom once its pictures load.
    ['below, scrolling, when less than its height but more than the minimum is left', { top: 400, bottom: 440 }, 'auto', { placement: 'bottom', maxHeight: 720 - 440 - 14 }],
    ['above when less than the minimum is left below and more above', { top: 600, bottom: 640 }, 'auto', { placement: 'top', maxHeight: 300 }],
    ['above, scrolling, within the space above', { top: 200, bottom: 600 }, 'auto', { placement: 'top', maxHeight: 200 - 14 }],
    ['below when neither side has the minimum but below has more', { top: 100, bottom: 560 }, 'auto', { placement: 'bottom', maxHeight: 720 - 560 - 14 }],
    ['a side the caller chose, kept inside the window', { top: 600, bottom: 640 }, 'bottom', { placement: 'bottom', maxHeight: 720 - 640 - 14 }],
  ] as const)('%s', (_name, control, placement, expected) => {
    expect(menuFit(control, 720, placement)).toEqual(expected);
  });
});
