import { describe, expect, it } from 'vitest';
import type { InstalledClassicAddon, InstalledClassicMap } from '../../engine/classic';
import { menuPosition } from '../addons/components/AddonContextMenu';
import { classicLoadKey, curseForgePageUrl, detailsView, mergeDetails, reportUrl } from './classicAddon';
import { importSummary } from './importSummary';
import { classicRows, shownVersion } from './myAddonsRows';

const tracking = (id: number, extra: Record<string, unknown> = {}) => ({ trackingFile: `${id}.json`, modules: [], originalData: { id, ...extra }, apiData: undefined, disableUpdates: false });

const entry = (id: number, title: string): InstalledClassicAddon =>
  ({ id, title, name: title, author: 'A', authors: [], featured_image: '', localVersion: '1.0', storedFilename: '', corrupted: false, missingFolders: [], custom_fields: { version: '1.0', file: '', folder_list: [] }, disableUpdates: false, classicTracking: tracking(id) }) as InstalledClassicAddon;

describe('CurseForge links of the context menu', () => {
  it.each([
    ['its own page first', { id: 7, links: { websiteUrl: ' https://www.curseforge.com/wow/addons/foo ' } }, 'https://www.curseforge.com/wow/addons/foo', 'https://www.curseforge.com/wow/addons/foo'],
    ['the page of its id', { id: 7, links: { websiteUrl: '' } }, 'https://www.curseforge.com/wow/addons/7', null],
    ['the page of its tracked id when its own id is not one', { id: 'Foo', classicTracking: tracking(9) }, 'https://www.curseforge.com/wow/addons/9', null],
    ['nothing without an id', { id: 0 }, null, null],
  ])('%s', (_name, addon, page, report) => {
    expect(curseForgePageUrl(addon)).toBe(page);
    expect(reportUrl(addon)).toBe(report);
  });
});

describe('details dialog', () => {
  it('overlays the details on a tracked addon but keeps its tracking data, local version and corrupted flag', () => {
    const shown = { ...entry(5, 'Old'), localVersion: '0.9', corrupted: true };
    const merged = mergeDetails(shown, { id: 5, name: 'New', summary: 'S', localVersion: 'x', corrupted: false, classicTracking: null }, null);
    expect(merged).toMatchObject({ name: 'New', summary: 'S', localVersion: '0.9', corrupted: true, classicTracking: shown.classicTracking });
  });

  it('replaces an untracked addon by the details, taking the installed tracking data when installed', () => {
    const installed = entry(5, 'Foo');
    expect(mergeDetails({ id: 5, name: 'Listed', downloadCount: 3 }, { id: 5, name: 'Foo', summary: 'S' }, installed)).toEqual({ id: 5, name: 'Foo', summary: 'S', classicTracking: installed.classicTracking });
    expect(mergeDetails({ id: 6, name: 'Listed' }, { id: 6, name: 'Bar' }, null)).toEqual({ id: 6, name: 'Bar' });
  });

  it('shows the summary, screenshots and authors with the default avatar, with fallbacks when absent', () => {
    expect(detailsView({ summary: 'Bags.', screenshots: [{ url: 'a.png' }, { thumbnailUrl: 'b.png' }, {}], authors: [{ name: 'Ann' }, { name: '' }], links: { websiteUrl: 'https://x' } })).toEqual({
      description: 'Bags.',
      screenshots: ['a.png', 'b.png'],
      developers: [{ name: 'Ann', avatar: 'public/no-avatar.jpg' }],
      sourceUrl: 'https://x',
    });
    expect(detailsView({ summary: '  ' })).toEqual({ description: '', screenshots: [], developers: [], sourceUrl: '' });
  });
});

describe('Browse load key', () => {
  it('ignores the order categories were picked in and changes with text, sorting and mode', () => {
    const base = { expansion: 'wotlk-classic', sortField: 2, categoryIds: [12, 3], text: 'bag', mode: 'infinite' };
    expect(classicLoadKey(base)).toBe('wotlk-classic|2|3,12|bag|infinite');
    expect(classicLoadKey({ ...base, categoryIds: [3, 12] })).toBe(classicLoadKey(base));
    for (const change of [{ sortField: 6 }, { text: 'bags' }, { mode: 'pages' }, { categoryIds: [3] }]) expect(classicLoadKey({ ...base, ...change })).not.toBe(classicLoadKey(base));
  });
});

describe('My Addons rows', () => {
  const installed: InstalledClassicMap = { '1': entry(1, 'zeta bags'), '2': entry(2, 'Alpha'), '3': entry(3, 'beta') };
  const folderOf: Record<string, string[]> = { '1': ['f1'], '3': ['f1', 'f2'] };
  const rows = (search: string, folderId: string, updates: string[] = []) =>
    classicRows(installed, { search, folderId, folderIdsOf: (id) => folderOf[id] ?? [], updates: new Set(updates) }).map(([key]) => key);

  it.each([
    ['every addon by title', '', 'all', [], ['2', '3', '1']],
    ['addons with an update first', '', 'all', ['1'], ['1', '2', '3']],
    ['a search of two characters filters nothing', 'ze', 'all', [], ['2', '3', '1']],
    ['a search of three characters filters', 'zet', 'all', [], ['1']],
    ['one folder', '', 'f1', [], ['3', '1']],
    ['addons in no folder', '', 'ungrouped', [], ['2']],
  ])('%s', (_name, search, folder, updates, expected) => {
    expect(rows(search, folder, updates)).toEqual(expected);
  });
});

describe('import summary', () => {
  it.each([
    [2, 2, 'success', 'Addons imported successfully.'],
    [1, 2, 'warning', 'Addons imported successfully.'],
    [0, 2, 'danger', 'Failed to import addons.'],
  ])('%i of %i installed → %s', (ok, total, kind, english) => {
    expect(importSummary(ok, total)).toMatchObject({ kind, english });
  });
});

describe('context menu placement', () => {
  it.each([
    ['at the pointer', 100, 200, { left: 100, top: 200 }],
    ['kept 10 px inside the right edge for its 350 px width', 900, 200, { left: 1000 - 350 - 10, top: 200 }],
    ['kept 10 px inside the top-left corner', -5, 2, { left: 10, top: 10 }],
    ['kept inside the bottom edge', 100, 5000, { left: 100, top: 790 }],
  ])('%s', (_name, x, y, expected) => {
    expect(menuPosition(x, y, { width: 1000, height: 800 })).toEqual(expected);
  });
});

describe('version column', () => {
  it.each([
    ['the version after the name', 'RaidWhisperer 1.2.0', 'RaidWhisperer', '1.2.0'],
    ['a tagged version', 'Bagnon-v10.2.5-beta', 'Bagnon', 'v10.2.5-beta'],
    ['a bare version as it is', '3.4.1', 'Foo', '3.4.1'],
    ['a number in the name left out', 'WeakAuras 2 5.12.3', 'WeakAuras 2', '5.12.3'],
    ['a release name without a dotted number after the name', 'Questie Release 7', 'Questie', 'Release 7'],
    ['any other text unchanged', 'r123', 'Foo', 'r123'],
  ])('%s', (_name, localVersion, title, expected) => {
    expect(shownVersion({ localVersion, title, name: title })).toBe(expected);
  });
});
