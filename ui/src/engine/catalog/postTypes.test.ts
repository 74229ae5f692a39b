import { describe, expect, it } from 'vitest';
import { postTypeVersionLabel } from './postTypes';

describe('postTypeVersionLabel', () => {
  it.each([
    ['addon-vanilla', '1.12.1'],
    ['tbc-addons', '2.4.3'],
    ['addon-wotlk', '3.3.5'],
    ['wotlk-addons', '3.3.5'],
    ['addon-cata', '4.3.4'],
    ['MOP-ADDONS', '5.4.8'],
    ['addon-legion', '7.3.5'],
    ['addon-retail', ''],
    ['wotlk', ''],
    ['addon-constructor', ''],
    [undefined, ''],
    [42, ''],
  ])('%s → %j', (postType, label) => {
    expect(postTypeVersionLabel(postType)).toBe(label);
  });
});
