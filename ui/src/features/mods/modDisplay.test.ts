import { describe, expect, it } from 'vitest';
import { modTypeOptions } from './modDisplay';

describe('mod-type filter options', () => {
  it.each([
    ['an encoded ampersand', 'Water &amp; Terrain', 'Water & Terrain'],
    ['a numeric entity', 'Sky&#8217;s Edge', 'Sky\u2019s Edge'],
    ['markup written as text', '&lt;b&gt;Bold&lt;/b&gt;', '<b>Bold</b>'],
    ['a plain name', 'Models', 'Models'],
  ])('decode %s', (_case, name, label) => {
    expect(modTypeOptions([{ id: 7, name }])).toEqual([{ value: 7, label }]);
  });

  it('answer nothing for an answer that is not a list', () => {
    expect(modTypeOptions({ code: 'rest_no_route' })).toEqual([]);
  });
});
