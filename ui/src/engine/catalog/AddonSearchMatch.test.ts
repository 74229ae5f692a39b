import { describe, expect, it } from 'vitest';
import { matchesAddonSearch, normalizeSearchText } from './AddonSearchMatch';

describe('normalizeSearchText', () => {
  it.each([
    ['', ''],
    ['<b>Quest</b>Helper', 'quest helper'],
    ['Tom &amp; Jerry&nbsp;UI', 'tom jerry ui'],
    ['Deadly-Boss_Mods!!  v2', 'deadly boss mods v2'],
    ['  Ünïcode  ', 'n code'],
  ])('%j → %j', (input, expected) => {
    expect(normalizeSearchText(input)).toBe(expected);
  });
});

describe('matchesAddonSearch', () => {
  const addon = {
    id: 1,
    title: { rendered: 'Quest Helper &amp; Tracker' },
    content: '<p>Shows quests</p>',
    custom_fields: { summary: 'Handy', creator: 'Alice' },
    author_name: 'Bob',
    addon_categories: ['Questing', { name: 'Maps' }],
  };

  it.each([
    ['quest-helper', true],
    ['QUEST   tracker', true],
    ['questhelper', true],
    ['alice maps', true],
    ['handy bob', true],
    ['raid', false],
    ['   ', true],
    ['?!-', true],
  ])('query %j matches: %s', (query, expected) => {
    expect(matchesAddonSearch(addon, query)).toBe(expected);
  });

  it('an addon without searchable text matches no real query', () => {
    expect(matchesAddonSearch({ id: 2 }, 'quest')).toBe(false);
    expect(matchesAddonSearch({ id: 2 }, '')).toBe(true);
  });
});
