import { describe, expect, it } from 'vitest';
import type { CatalogAddon } from '../../../engine/catalog/types';
import { findChildAddons, findParentAddons, hasVariations, nestedChildren } from './nested';

function addon(id: number, folders: string[], fields: Record<string, unknown> = {}, extra: Record<string, unknown> = {}): CatalogAddon {
  return { id, title: `Addon ${id}`, custom_fields: { folder_list: folders.map((f, i) => [f, i === 0 ? '1' : '0']), ...fields }, ...extra } as CatalogAddon;
}

describe('switch-variation button', () => {
  it.each([
    ['no variation fields', {}, false],
    ['variation ""', { variation: '' }, false],
    ['variation "0"', { variation: '0' }, false],
    ['variation 0', { variation: 0 }, false],
    ['variation null', { variation: null }, false],
    ['an empty list of variations', { has_variations: [] }, false],
    ['an empty serialized list', { has_variations: 'a:0:{}' }, false],
    ['an empty text', { has_variations: '' }, false],
    ['both empty', { variation: '0', has_variations: 'a:0:{}' }, false],
    ['variation "12"', { variation: '12' }, true],
    ['variation 12', { variation: 12 }, true],
    ['a serialized list with one id', { has_variations: 'a:1:{i:0;s:2:"34";}' }, true],
    ['a list with one id', { has_variations: [34] }, true],
  ])('%s → %s', (_name, fields, shown) => {
    expect(hasVariations(addon(1, ['Foo'], fields))).toBe(shown);
  });
});

describe('nested addons by variation family', () => {
  // Main addon 12 installs Foo and LibStub; 34 is a variation of it that installs Foo alone; 35 is a
  // variation of 34 known only to the catalogue chain; 50 is a library of its own.
  const main = addon(12, ['Foo', 'LibStub'], { variation: '0', has_variations: 'a:1:{i:0;s:2:"34";}' });
  const variation = addon(34, ['Foo'], { variation: '12' });
  const deepVariation = addon(35, ['Foo'], { variation: '34' });
  const library = addon(50, ['LibStub']);
  const repoHost = addon(0, ['Host', 'Guest'], {}, { repoImport: true, title: 'Host' });
  const repoGuest = addon(0, ['Guest'], {}, { repoImport: true, title: 'Guest' });
  const ids = (list: CatalogAddon[]) => list.map((a) => `${a.id}:${(a as { title?: unknown }).title}`);

  it.each([
    ['an installed variation is not a child of its main addon', () => findChildAddons(main, { Foo: variation, LibStub: library }), ['50:Addon 50']],
    ['the main addon is not a parent of its installed variation', () => findParentAddons(variation, { Foo: main }), []],
    ['a variation of a variation is of the family through the catalogue', () => findChildAddons(main, { Foo: deepVariation }, [main, variation, deepVariation]), []],
    ['an addon of another family that lists the folder stays a parent', () => findParentAddons(library, { Foo: main }), ['12:Addon 12']],
    ['nested children skip the family at every depth', () => nestedChildren(main, { Foo: variation, LibStub: library }), ['50:Addon 50']],
    ['repository installs (all id 0) are still told apart', () => findChildAddons(repoHost, { Host: repoHost, Guest: repoGuest }), ['0:Guest']],
  ])('%s', (_name, found, expected) => {
    expect(ids(found())).toEqual(expected);
  });
});
