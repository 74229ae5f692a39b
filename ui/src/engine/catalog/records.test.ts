import { describe, expect, it } from 'vitest';
import { AddonCatalogClient } from './AddonCatalogClient';
import { normalizeCatalogAddon } from './records';

async function throughClient(body: unknown) {
  const client = new AddonCatalogClient({ http: { get: async () => ({ data: body, headers: {} }) }, getBackendUrl: async () => 'https://b.test' });
  return (await client.fetchCatalogPage({ expansion: 'wotlk' })).data;
}

const GOOD = { id: 7, title: { rendered: 'Good' }, featured_image: 'https://b.test/i.png', custom_fields: { version: '1.0', folder_list: [['Good', '1']] } };

describe('hostile catalogue records', () => {
  it.each<[string, unknown, Record<string, unknown> | null]>([
    // case, record, what the page gets (null: the record is left out)
    ['featured_image an object', { id: 1, featured_image: { src: 'x' } }, { id: 1 }],
    ['title rendered an object', { id: 2, title: { rendered: { a: 1 } } }, { id: 2 }],
    ['title a number', { id: 3, title: 42 }, { id: 3, title: '42' }],
    ['content a list', { id: 4, content: ['<p>x</p>'] }, { id: 4 }],
    ['id as decimal text', { id: '5', name: 'Five' }, { id: 5, name: 'Five' }],
    ['id missing', { title: 'x' }, null],
    ['id negative, fractional or text', { id: -1 }, null],
    ['not an object', 'addon', null],
    ['custom_fields a text', { id: 6, custom_fields: 'x' }, { id: 6 }],
    [
      'members of custom_fields',
      { id: 8, custom_fields: { version: { v: 1 }, file: 5, folder_list: [['Main', '1'], [{}, '0'], 'Bad', ['Opt', {}]], screenshots: ['a.png', { url: 'b.png' }, { url: 3 }, 7], variation: {}, installs: [] } },
      { id: 8, custom_fields: { file: '5', folder_list: [['Main', '1'], ['Opt', '0']], screenshots: ['a.png', { url: 'b.png' }] } },
    ],
    ['categories', { id: 9, categories: [{ name: 'Quests' }, { name: {} }, 'Raid', 4], addon_categories: { a: 1 } }, { id: 9, categories: [{ name: 'Quests' }, 'Raid'] }],
    ['flags and nulls', { id: 10, isServerSpecific: 'yes', featured_image: null }, { id: 10, featured_image: null }],
  ])('%s', async (_case, record, expected) => {
    const data = await throughClient([GOOD, record]);
    expect(data[0]).toEqual(GOOD);
    if (expected === null) expect(data).toHaveLength(1);
    else expect(data[1]).toEqual(expected);
  });

  it('reads a body that is not a list as no addons', async () => {
    expect(await throughClient({ code: 'rest_error' })).toEqual([]);
    expect(await throughClient(null)).toEqual([]);
  });

  it('keeps members it does not know', () => {
    expect(normalizeCatalogAddon({ id: 11, wotlk_developers: [1, 2], custom_fields: { wotlk_creator: 'Ann' } })).toEqual({ id: 11, wotlk_developers: [1, 2], custom_fields: { wotlk_creator: 'Ann' } });
  });
});
