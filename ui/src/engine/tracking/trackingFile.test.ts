import { describe, expect, it } from 'vitest';
import { readTrackingFile, parseGitFingerprint } from './trackingFileReader';
import {
  engineTrackingText,
  refreshFingerprint,
  repoTrackingText,
  scanTrackingText,
  toggleDisableUpdates,
  trackingFilePath,
} from './trackingFileWriter';

const AT = '2024-05-01T10:20:30.123Z';

describe('tracking file writer', () => {
  it.each([
    [
      'engine form',
      engineTrackingText({ id: 42, folders: ['Foo', 'Foo_Options'], filename: 'Foo-1.2.zip', version: '1.2', updatedAt: AT }),
      `ID: 42\nFolders: Foo,Foo_Options\nFilename: Foo-1.2.zip\nWordPressVersion: 1.2\nBackendVersion: 1.2\nUpdatedAt: ${AT}`,
    ],
    [
      'engine form with the optional lines in order',
      engineTrackingText({ id: 7, folders: ['A'], filename: 'a.zip', version: '2', updatedAt: AT, gitFingerprint: 'abc1234', gitRef: 'main', disableUpdates: true }),
      `ID: 7\nFolders: A\nFilename: a.zip\nWordPressVersion: 2\nBackendVersion: 2\nUpdatedAt: ${AT}\nGitFingerprint: abc1234\nGitRef: main\nDisableUpdates: true`,
    ],
    [
      'repository form without fingerprint ends with a line feed',
      repoTrackingText({ folders: ['A', 'B'], repoUrl: 'https://github.com/o/r', repoName: 'r', gitRef: 'wotlk' }),
      'ID: 0\nFolders: A,B\nRepoUrl: https://github.com/o/r\nRepoName: r\nRepoImport: true\nGitRef: wotlk\n',
    ],
    [
      'repository form with fingerprint',
      repoTrackingText({ folders: ['A'], repoUrl: 'u', repoName: 'r', gitRef: 'main', gitFingerprint: 'f00d123' }),
      'ID: 0\nFolders: A\nRepoUrl: u\nRepoName: r\nRepoImport: true\nGitRef: main\nGitFingerprint: f00d123',
    ],
    ['scan form', scanTrackingText({ id: 5, folders: ['X', 'Y'], filename: 'x.zip', updatedAt: AT }), `ID: 5\nFolders: X,Y\nFilename: x.zip\nUpdatedAt: ${AT}`],
  ])('%s', (_name, written, expected) => {
    expect(written).toBe(expected);
  });

  it('a repository file without fingerprint reads as having none', () => {
    const text = repoTrackingText({ folders: ['A'], repoUrl: 'u', repoName: 'r', gitRef: 'main' });
    expect(readTrackingFile(text).gitFingerprint).toBeNull();
    expect(parseGitFingerprint(text)).toBeUndefined();
  });

  it.each([
    ['replaces the first fingerprint line', 'ID: 0\nGitFingerprint: old\nGitRef: x', 'ID: 0\nGitFingerprint: new\nGitRef: x'],
    ['appends to the trimmed text when absent', 'ID: 0\nGitRef: x\n', 'ID: 0\nGitRef: x\nGitFingerprint: new'],
    ['keeps CRLF endings', 'ID: 0\r\nGitFingerprint: old\r\nGitRef: x', 'ID: 0\r\nGitFingerprint: new\r\nGitRef: x'],
  ])('fingerprint refresh %s', (_name, old, expected) => {
    expect(refreshFingerprint(old, 'new')).toBe(expected);
  });

  it('switching updates off and on leaves the other lines unchanged', () => {
    const original = `ID: 1\nFolders: A\nFilename: a.zip\nUpdatedAt: ${AT}`;
    const off = toggleDisableUpdates(original);
    expect(readTrackingFile(off).disableUpdates).toBe(true);
    expect(toggleDisableUpdates(off)).toBe(original);
  });

  it.each(['..', '.hidden', 'a/b', 'a\\b', ''])('refuses a tracking path for the folder name %j', (name) => {
    expect(trackingFilePath('/g/Interface/AddOns', name)).toBeNull();
  });
});

describe('tracking file reader', () => {
  const lf = `ID: 42\nFolders: Foo, Foo_Options\nFilename: Foo-1.2.zip \nWordPressVersion: 1.2\nBackendVersion: 1.1\nUpdatedAt: ${AT}\nGitRef: main\nDisableUpdates: true`;

  it('reads a CRLF file exactly like an LF file', () => {
    expect(readTrackingFile(lf.replace(/\n/g, '\r\n'))).toEqual(readTrackingFile(lf));
    expect(readTrackingFile(lf)).toMatchObject({
      id: 42,
      folders: ['Foo', 'Foo_Options'],
      filename: 'Foo-1.2.zip ',
      version: '1.2',
      updatedAt: AT,
      gitRef: 'main',
      disableUpdates: true,
    });
  });

  it.each([
    ['true', true],
    ['yes', false],
    ['True', false],
    ['true-ish', false],
  ])('DisableUpdates: %s disables updates: %s', (value, expected) => {
    expect(readTrackingFile(`ID: 1\nDisableUpdates: ${value}`).disableUpdates).toBe(expected);
  });

  it.each([
    ['WordPressVersion wins', 'WordPressVersion: 2\nBackendVersion: 1', '2'],
    ['BackendVersion stands in', 'BackendVersion: 1', '1'],
    ['none', 'ID: 3', null],
  ])('version: %s', (_name, text, expected) => {
    expect(readTrackingFile(text).version).toBe(expected);
  });

  it('reads an UpdatedAt that is not a date as no install time', () => {
    expect(readTrackingFile('ID: 1\nUpdatedAt: yesterday').updatedAt).toBeNull();
  });

  it('takes the first ID anywhere and no ID without digits', () => {
    expect(readTrackingFile('Folders: A\nID:   17\nID: 18').id).toBe(17);
    expect(readTrackingFile('ID: none').id).toBeNull();
  });
});
