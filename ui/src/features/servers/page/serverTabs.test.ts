import { describe, expect, it } from 'vitest';
import { effectiveTab, initialTab, tabFromDefaultTabEvent, tabsFor } from './serverTabs';

const stored = (value: string | null) => ({ getItem: () => value });

describe('server tabs', () => {
  it.each<[string | null, string]>([
    ['discover', 'discover'],
    ['browseAddons', 'browseAddons'],
    ['clientMods', 'myAddons'],
    ['mods', 'myAddons'],
    [null, 'myAddons'],
  ])('stored default %s opens %s', (value, tab) => {
    expect(initialTab(stored(value))).toBe(tab);
  });

  it('maps a defaultTabChanged detail to a tab, anything else to My Addons', () => {
    expect([{ defaultTab: 'browseAddons' }, { defaultTab: 'nope' }, null].map(tabFromDefaultTabEvent)).toEqual(['browseAddons', 'myAddons', 'myAddons']);
  });

  it('offers Discover and client mods to default clients only, and falls back from them', () => {
    expect(tabsFor(false)).toEqual(['myAddons', 'browseAddons', 'discover', 'mods']);
    expect(tabsFor(true)).toEqual(['myAddons', 'browseAddons']);
    expect([effectiveTab('discover', true), effectiveTab('mods', true), effectiveTab('mods', false)]).toEqual(['myAddons', 'myAddons', 'mods']);
  });
});
