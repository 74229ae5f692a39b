import { describe, expect, it } from 'vitest';
import { cardKey, expansionBackground, expansionBadge, expansionName, isClassicClient, serverReference } from './serverDisplay';

describe('expansion texts and pictures', () => {
  it.each<[unknown, string | null, string | null, string]>([
    ['wotlk', 'Wrath of the Lich King', 'WOTLK', 'public/bgs/expansion-wotlk.jpg'],
    ['TBC-classic', 'Burning Crusade', 'TBC', 'public/bgs/expansion-tbc.jpg'],
    ['cataclysm', 'Cataclysm', 'CATACLYSM', 'public/bgs/expansion-cata.jpg'],
    ['legion', 'Legion', 'LEGION', 'public/bgs/expansion-legion.jpg'],
    ['wod', null, 'WOD', 'public/bgs/expansion-wotlk.jpg'],
    [undefined, null, null, 'public/bgs/expansion-wotlk.jpg'],
  ])('%s', (version, name, badge, background) => {
    expect(expansionName(version)).toBe(name);
    expect(expansionBadge(version)).toBe(badge);
    expect(expansionBackground(version)).toBe(background);
  });

  it('marks classic clients by the suffix in any case', () => {
    expect([{ s_version: 'wotlk-CLASSIC' }, { s_version: 'wotlk' }, {}].map(isClassicClient)).toEqual([true, false, false]);
  });

  it('keys and references a record without an id by its position', () => {
    expect([cardKey({ s_id: 'server-aaa' }, 3), cardKey({}, 3), serverReference({ s_id: '' }, 3)]).toEqual(['server-aaa', 'idx-3', '3']);
  });
});
