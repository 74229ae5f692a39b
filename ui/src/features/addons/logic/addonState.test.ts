import { describe, expect, it } from 'vitest';
import { countsForUpdateAll, needsUpdate, rowStatus, type UpdateFacts } from './updateState';

const entry = (over: Partial<UpdateFacts> & { version?: string; file?: string }): UpdateFacts => {
  const { version = '1.2.0', file = 'https://x/files/foo-1.2.0.zip', ...rest } = over;
  return { id: 7, localVersion: '1.2.0', storedFilename: 'foo-1.2.0.zip', custom_fields: { version, file }, ...rest };
};

describe('update state', () => {
  it.each([
    ['same version and file', entry({}), false, false, 'updated'],
    ['newer catalogue version', entry({ version: '1.10.0' }), true, true, 'update'],
    ['older catalogue version', entry({ version: '1.1.9' }), false, false, 'updated'],
    ['missing parts count as 0', entry({ version: '1.2', localVersion: '1.2.0' }), false, false, 'updated'],
    ['equal version, new file name', entry({ file: 'https://x/files/foo-1.2.0-fix.zip?dl=1' }), true, true, 'update'],
    ['corrupted', entry({ corrupted: true }), true, true, 'update'],
    ['GitHub fingerprint changed', entry({ gitNeedsUpdate: true }), true, true, 'update'],
    ['updates disabled with a newer version', entry({ version: '9.0.0', disableUpdates: true }), true, false, 'disabled'],
    ['unknown catalogue version "Custom"', entry({ version: 'Custom', localVersion: '1.0.0', storedFilename: '' }), false, false, 'updated'],
    ['leading v ignored', entry({ version: 'v1.3.0', localVersion: 'v1.2.0' }), true, true, 'update'],
    ['unknown local version', entry({ version: '2.0.0', localVersion: '0.0.0', storedFilename: '' }), true, false, 'update'],
    ['repository install with an update', entry({ repoImport: true, repoNeedsUpdate: true }), true, true, 'update'],
    ['repository install without', entry({ repoImport: true, version: '9.9.9' }), false, false, 'updated'],
  ])('%s', (_name, e, needs, inUpdateAll, status) => {
    expect(needsUpdate(e)).toBe(needs);
    expect(countsForUpdateAll(e)).toBe(inUpdateAll);
    expect(rowStatus(e, { queued: false, installing: null }).kind).toBe(status);
  });

  it('a queued or installing row says so instead of "Update"', () => {
    const e = entry({ version: '2.0.0' });
    expect(rowStatus(e, { queued: true, installing: null }).kind).toBe('queued');
    expect(rowStatus(e, { queued: true, installing: { step: 'Extracting files...', progress: 40 } })).toEqual({ kind: 'installing', step: 'Extracting files...', progress: 40 });
  });
});
