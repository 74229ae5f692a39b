import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { EXPANSIONS } from '../game/expansions';
import { cardKey, expansionBackground, expansionBadge, expansionName, isClassicClient, serverReference } from './serverDisplay';

describe('expansion texts and pictures', () => {
  it.each<[unknown, string | null, string | null, string]>([
    ['wotlk', 'Wrath of the Lich King', 'WOTLK', 'public/bgs/expansion-wotlk.svg'],
    ['TBC-classic', 'Burning Crusade', 'TBC', 'public/bgs/expansion-tbc.svg'],
    ['cataclysm', 'Cataclysm', 'CATACLYSM', 'public/bgs/expansion-cata.svg'],
    ['legion', 'Legion', 'LEGION', 'public/bgs/expansion-legion.svg'],
    ['wod', null, 'WOD', 'public/bgs/expansion-wotlk.svg'],
    [undefined, null, null, 'public/bgs/expansion-wotlk.svg'],
  ])('%s', (version, name, badge, background) => {
    expect(expansionName(version)).toBe(name);
    expect(expansionBadge(version)).toBe(badge);
    expect(expansionBackground(version)).toBe(background);
  });

  it.each(EXPANSIONS.map((e) => e.value))('%s has a picture of its own, drawn as an image of the column', (id) => {
    const text = readFileSync(join(__dirname, '../../../../', expansionBackground(id)), 'utf8');
    expect(text).toMatch(/^<svg [^>]*viewBox="0 0 260 1600"/);
    expect(text.length).toBeLessThan(64 * 1024);
  });

  it('marks classic clients by the suffix in any case', () => {
    expect([{ s_version: 'wotlk-CLASSIC' }, { s_version: 'wotlk' }, {}].map(isClassicClient)).toEqual([true, false, false]);
  });

  it('keys and references a record without an id by its position', () => {
    expect([cardKey({ s_id: 'server-aaa' }, 3), cardKey({}, 3), serverReference({ s_id: '' }, 3)]).toEqual(['server-aaa', 'idx-3', '3']);
  });
});
