import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  GroupingSaver,
  createFolder,
  deleteFolder,
  folderNameProblem,
  groupingFileName,
  normalizeGrouping,
  reorderFolders,
  setAddonFolders,
  type GroupingData,
  annotateWithFolders,
  isInFolder,
  isUngrouped,
  matchesFolderChoice,
} from './grouping';

const sample = (): GroupingData =>
  normalizeGrouping({
    folders: [
      { id: 'f1', name: 'Raid', color: '#28a745' },
      { id: 'f2', name: 'PvP', color: '#dc3545' },
      { id: 'f3', name: 'UI', color: '#4371e0' },
    ],
    addons: { '12': { folderIds: ['f1', 'f2'] }, '34': { folderIds: ['f2'] } },
  });

describe('grouping file', () => {
  it.each([
    ['wotlk', 'srv-1', 'addon-grouping-wotlk-srv-1.json'],
    ['', null, 'addon-grouping-unknown-guest.json'],
    ['cata', '../x y', 'addon-grouping-cata-___x_y.json'],
  ])('file name of %j / %j', (exp, id, name) => {
    expect(groupingFileName(exp, id)).toBe(name);
  });

  it('reads an older file with one folderId per addon and rebuilds each folder\'s addon list', () => {
    const data = normalizeGrouping({
      folders: [{ id: 'f1', name: 'A very long folder name', color: '#28a745', addonIds: ['stale'] }],
      addons: { '12': { folderId: 'f1' }, '34': { folderIds: ['f1', 'f1', '', 5] }, '56': {} },
    });
    expect(data.addons).toEqual({ '12': { folderIds: ['f1'] }, '34': { folderIds: ['f1'] }, '56': { folderIds: [] } });
    expect(data.folders[0]).toEqual({ id: 'f1', name: 'A very long fol', color: '#28a745', addonIds: ['12', '34'] });
  });

  it.each([[null], ['text'], [{ folders: 'x', addons: 3 }]])('unreadable content %j gives empty folders', (raw) => {
    expect(normalizeGrouping(raw)).toEqual({ folders: [], addons: {} });
  });
});

describe('folder rules and changes', () => {
  it.each([
    ['   ', 'Folder name is required.'],
    ['Sixteen chars!!!', 'Folder name must be {{max}} characters or fewer.'],
    ['raid', 'A folder with this name already exists.'],
    [' RAID ', 'A folder with this name already exists.'],
    ['Raids', null],
  ])('name %j', (name, problem) => {
    expect(folderNameProblem(name, sample().folders)?.english ?? null).toBe(problem);
  });

  it('renaming a folder to its own name is allowed', () => {
    expect(folderNameProblem('Raid', sample().folders, 'f1')).toBeNull();
  });

  it('creates with the name cut to 15 and the default colour; an empty name creates nothing', () => {
    const made = createFolder(sample(), '  Twenty characters!!', undefined, 'f9')!;
    expect(made.data.folders.at(-1)).toEqual({ id: 'f9', name: 'Twenty characte', color: '#4371e0', addonIds: [] });
    expect(createFolder(sample(), '   ', '#000', 'f9')).toBeNull();
  });

  it('deleting a folder removes its id from every addon', () => {
    const data = deleteFolder(sample(), 'f2');
    expect(data.addons).toEqual({ '12': { folderIds: ['f1'] }, '34': { folderIds: [] } });
    expect(data.folders.map((f) => f.id)).toEqual(['f1', 'f3']);
  });

  it.each([
    [['f3', 'f1'], ['f3', 'f2', 'f1']],
    [['f2', 'f1', 'f3'], ['f2', 'f1', 'f3']],
    [['f3'], ['f1', 'f2', 'f3']],
    [['f3', 'nope'], ['f1', 'f2', 'f3']],
  ])('reorder %j', (ids, order) => {
    expect(reorderFolders(sample(), ids).folders.map((f) => f.id)).toEqual(order);
  });

  it('setting an addon\'s folders updates the folders\' lists and ignores unknown ids', () => {
    const data = setAddonFolders(sample(), '12', ['f3', 'f3', 'ghost']);
    expect(data.addons['12']).toEqual({ folderIds: ['f3'] });
    expect(data.folders.map((f) => f.addonIds)).toEqual([[], ['34'], ['12']]);
  });
});

describe('GroupingSaver', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('writes once, 300 ms after the last change', () => {
    const write = vi.fn(async () => undefined);
    const saver = new GroupingSaver(write);
    saver.schedule('/d/a.json', sample());
    vi.advanceTimersByTime(200);
    const later = deleteFolder(sample(), 'f1');
    saver.schedule('/d/a.json', later);
    vi.advanceTimersByTime(299);
    expect(write).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(write).toHaveBeenCalledTimes(1);
    const [path, text] = write.mock.calls[0] as unknown as [string, string];
    expect(path).toBe('/d/a.json');
    expect(JSON.parse(text)).toEqual({ folders: later.folders, addons: later.addons });
    expect(text).toContain('\n  "folders"');
  });

  it('a change for another server\'s file first writes the pending change to its own file', () => {
    const write = vi.fn(async () => undefined);
    const saver = new GroupingSaver(write);
    const first = sample();
    saver.schedule('/d/server-a.json', first);
    vi.advanceTimersByTime(100);
    saver.schedule('/d/server-b.json', normalizeGrouping({}));
    vi.advanceTimersByTime(300);
    expect(write.mock.calls.map((c) => (c as unknown as [string])[0])).toEqual(['/d/server-a.json', '/d/server-b.json']);
    expect(JSON.parse((write.mock.calls[0] as unknown as [string, string])[1]).folders).toHaveLength(3);
    expect(JSON.parse((write.mock.calls[1] as unknown as [string, string])[1]).folders).toHaveLength(0);
  });
});

describe('folder filter of the installed list', () => {
  const [inRaid, ungrouped] = annotateWithFolders([{ id: 12 }, { id: 56 }], sample(), (e) => String(e.id));
  it.each([
    ['all', inRaid, true],
    ['all', ungrouped, true],
    ['ungrouped', inRaid, false],
    ['ungrouped', ungrouped, true],
    ['f1', inRaid, true],
    ['f3', inRaid, false],
    ['f1', ungrouped, false],
  ])('%s keeps %j: %s', (choice, entry, kept) => {
    expect(matchesFolderChoice(entry!, choice)).toBe(kept);
  });
  it('annotates each entry with its unique id and folders', () => {
    expect(inRaid).toEqual({ id: 12, groupingId: '12', folderIds: ['f1', 'f2'] });
    expect(isUngrouped(ungrouped!)).toBe(true);
    expect(isInFolder(inRaid!, 'f2')).toBe(true);
  });
});
