import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nativeBridge } from '../../bridge/facade';
import { startFsShellBridge, type FsShell } from '../../test/fsBackedShell';
import { installFakeShell, removeFakeShell } from '../../test/fakeShell';
import { AddonInstallQueue } from '../install-queue/AddonInstallQueue';
import { checkInstalledClassicAddons, classicModuleNames, writeClassicTrackingFile } from './ClassicTracking';

let shell: FsShell;
const NOW = Date.parse('2025-03-01T12:00:00Z');
const OLD = new Date(NOW - 60_000).toISOString();
const record = (id: number, extra: Record<string, unknown>) => shell.write(`.kestrova-classic/${id}.json`, JSON.stringify({ id, ...extra }));
const recordExists = (id: number) => fs.existsSync(path.join(shell.addonsDir, '.kestrova-classic', `${id}.json`));

beforeEach(async () => {
  shell = await startFsShellBridge();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
  shell.cleanup();
});

describe('classic tracking records', () => {
  it('writes the record whole with its id and reads it back; ids that are not positive numbers are refused', async () => {
    const written = await writeClassicTrackingFile(nativeBridge, shell.addonsDir, '42', { name: 'Foo', modules: ['Foo'] });
    expect(written).toBe(path.join(shell.addonsDir, '.kestrova-classic', '42.json'));
    expect(fs.readFileSync(written, 'utf8')).toBe(JSON.stringify({ name: 'Foo', modules: ['Foo'], id: 42 }, null, 2));
    for (const bad of [0, -1, 'x', Number.NaN, '1/../../2']) {
      await expect(writeClassicTrackingFile(nativeBridge, shell.addonsDir, bad, {})).rejects.toThrow('Invalid addon id for tracking file');
    }
  });

  it('fails the write when the file read back does not hold the id', async () => {
    shell.handlers.fs_read_text = () => '{"id": 7}';
    installFakeShell(shell.handlers);
    await expect(writeClassicTrackingFile(nativeBridge, shell.addonsDir, 8, {})).rejects.toThrow('Classic addon tracking file could not be verified');
  });

  it.each([
    [['A', { name: 'B' }, { folderName: 'C' }, 3, ''], ['A', 'B', 'C']],
    [{ A: true, B: 1 }, ['A', 'B']],
    [null, []],
  ])('reads module shapes %j', (modules, expected) => {
    expect(classicModuleNames(modules)).toEqual(expected);
  });

  it('lists installed addons, flags missing modules and falls back to the name without modules', async () => {
    shell.write('Foo/Foo.toc', '');
    shell.write('Solo/Solo.toc', '');
    record(1, { title: 'Foo', modules: ['Foo', 'Foo_Options'], version: '2.0', apiData: { name: 'Foo!', slug: 'foo', authors: [{ name: 'Ann' }] } });
    record(2, { name: 'Solo', filename: 'solo.zip' });
    record(3, { name: 'Hidden', modules: ['Foo'], manuallyDetected: true });
    record(4, { name: 'Skipped', modules: ['Foo'] });
    record(5, { name: 'Escape', modules: ['../Foo', 'Foo'] });
    const map = await checkInstalledClassicAddons(nativeBridge, shell.gameDir, { skipIds: ['4'], now: () => NOW });
    expect(Object.keys(map).sort()).toEqual(['1', '2', '5']);
    expect(map['1']).toMatchObject({
      title: 'Foo!',
      author: 'Ann',
      localVersion: '2.0',
      corrupted: true,
      missingFolders: ['Foo_Options'],
      links: { websiteUrl: 'https://www.curseforge.com/wow/addons/foo' },
      custom_fields: { folder_list: [['Foo', '1'], ['Foo_Options', '1']] },
    });
    expect(map['2']).toMatchObject({ title: 'Solo', corrupted: false, storedFilename: 'solo.zip', localVersion: '1.0.0', featured_image: 'public/default-image.jpg' });
    expect(map['5']!.missingFolders).toEqual(['../Foo']);
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    // case, hostile members, what the installed entry shows
    ['name and title objects', { name: { a: 1 }, title: ['x'] }, { title: 'Unknown Addon', author: 'Unknown' }],
    ['apiData members of the wrong types', { name: 'Foo', apiData: { name: {}, authors: [{ name: {} }, 'x'], logo: 'l', slug: 5 } }, { title: 'Foo', featured_image: 'public/default-image.jpg' }],
    ['author, image and version objects', { name: 'Foo', author: {}, featured_image: { u: 1 }, version: { v: 2 } }, { author: 'Unknown', featured_image: 'public/default-image.jpg', localVersion: '1.0.0' }],
    ['links and flags', { name: 'Foo', links: 'https://x', disableUpdates: 'true', filename: 7 }, { disableUpdates: false, storedFilename: '7' }],
  ])('reads a record with %s as text the page can show', async (_case, members, expected) => {
    shell.write('Foo/Foo.toc', '');
    record(1, { modules: ['Foo'], ...members });
    const entry = (await checkInstalledClassicAddons(nativeBridge, shell.gameDir, { now: () => NOW }))['1'];
    expect(entry).toMatchObject(expected);
    for (const key of ['title', 'name', 'author', 'featured_image', 'localVersion', 'storedFilename'] as const) expect(typeof entry?.[key]).toBe('string');
    expect(entry?.authors.every((a) => typeof a.name === 'string' || a.name === undefined)).toBe(true);
  });

  it('deletes a record whose folders are all gone, except within 20 s of its install', async () => {
    record(1, { name: 'Old', modules: ['Gone'], installDate: new Date(NOW - 20_001).toISOString() });
    record(2, { name: 'Young', modules: ['Gone'], installDate: new Date(NOW - 19_000).toISOString() });
    const map = await checkInstalledClassicAddons(nativeBridge, shell.gameDir, { now: () => NOW, runExclusive: (task) => task() });
    expect(map).toEqual({});
    expect(recordExists(1)).toBe(false);
    expect(recordExists(2)).toBe(true);
    // A reader that cannot reach the extraction chain only reads.
    record(3, { name: 'Old', modules: ['Gone'], installDate: new Date(NOW - 20_001).toISOString() });
    await checkInstalledClassicAddons(nativeBridge, shell.gameDir, { now: () => NOW });
    expect(recordExists(3)).toBe(true);
  });

  it.each<[string, () => void, boolean]>([
    // case, what the job holding the chain does meanwhile, whether the record is still installed
    ['a failed update puts the staged folders back', () => shell.write('Foo/Foo.toc', ''), true],
    ['an update rewrites the record for its new folders', () => (shell.write('Foo2/Foo2.toc', ''), record(1, { name: 'Foo', modules: ['Foo2'], installDate: OLD })), true],
    ['nothing comes back', () => undefined, false],
  ])('deletes a stale record only after a second look in the extraction chain: %s', async (_case, meanwhile, installed) => {
    record(1, { name: 'Foo', modules: ['Foo'], installDate: OLD });
    const queue = new AddonInstallQueue();
    let release!: () => void;
    const held = queue.runExclusive(() => new Promise<void>((resolve) => (release = resolve)));
    let asked!: () => void;
    const queued = new Promise<void>((resolve) => (asked = resolve));
    const reading = checkInstalledClassicAddons(nativeBridge, shell.gameDir, {
      now: () => NOW,
      runExclusive: (task) => (asked(), queue.runExclusive(task)),
    });
    await queued;
    expect(recordExists(1)).toBe(true);
    meanwhile();
    release();
    await held;
    const map = await reading;
    expect(recordExists(1)).toBe(installed);
    expect(Object.keys(map)).toEqual(installed ? ['1'] : []);
  });

  it('skips a record that does not parse and never fails', async () => {
    shell.write('Foo/Foo.toc', '');
    shell.write('.kestrova-classic/9.json', '{broken');
    record(1, { name: 'Foo', modules: ['Foo'] });
    expect(Object.keys(await checkInstalledClassicAddons(nativeBridge, shell.gameDir))).toEqual(['1']);
    shell.handlers.fs_read_dir_and_files = () => {
      throw { code: 'IO_ERROR', message: 'boom' };
    };
    installFakeShell(shell.handlers);
    expect(await checkInstalledClassicAddons(nativeBridge, shell.gameDir)).toEqual({});
  });
});
