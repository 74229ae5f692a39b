import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { InstalledAddonEntry } from '../scan/types';
import type { ClassicRecord, CurseForgeFile } from './classicUpdateCheck';
import { SilentServerUpdater, type ServerUpdateDeps } from './serverUpdate';
import type { PassContext, SilentServer } from './types';

const outdated = (id: number, title: string, over: Partial<InstalledAddonEntry> = {}) =>
  ({ id, title, localVersion: '1.0', custom_fields: { version: '2.0' }, disableUpdates: false, ...over }) as InstalledAddonEntry;

function deps(over: Partial<ServerUpdateDeps> = {}) {
  const d = {
    gameFolder: (p: string) => p.replace(/\/[^/]*\.exe$/i, ''),
    exists: vi.fn(async () => true),
    yieldToPage: async () => undefined,
    scan: vi.fn(async () => ({})),
    updateDefaultAddon: vi.fn(async () => true),
    readClassicRecords: vi.fn(async (): Promise<ClassicRecord[]> => []),
    getAddonFiles: vi.fn(async (): Promise<CurseForgeFile[]> => []),
    applyClassicUpdate: vi.fn(async (): Promise<boolean> => true),
    ...over,
  };
  return d;
}

const context = (): PassContext => ({ user: { id: 7 }, signal: new AbortController().signal });
const DEFAULT: SilentServer = { s_name: 'Home', s_path: '/g/Wow.exe', s_version: 'wotlk' };
const CLASSIC: SilentServer = { s_name: 'Era', s_dir: '/c', s_version: 'wotlk-classic' };

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('SilentServerUpdater', () => {
  it.each<[string, SilentServer, Partial<ServerUpdateDeps>, string]>([
    ['no expansion', { s_path: '/g/Wow.exe' }, {}, 'missing-path-or-expansion'],
    ['no place', { s_version: 'wotlk' }, {}, 'missing-path-or-expansion'],
    ['an unresolvable path', DEFAULT, { gameFolder: () => '' }, 'resolve-failed'],
    ['a missing game folder', DEFAULT, { exists: vi.fn(async () => false) }, 'path-missing'],
    ['a failing check', DEFAULT, { exists: vi.fn(async () => Promise.reject(new Error('EACCES'))) }, 'path-check-failed'],
  ])('skips a server with %s without counting it', async (_name, server, over, reason) => {
    const d = deps(over);
    expect(await new SilentServerUpdater(d).update(server, context())).toEqual({ updated: 0, failed: 0, names: [], skipReason: reason });
    expect(d.scan).not.toHaveBeenCalled();
  });

  it('updates outdated default-client addons, counting failures and leaving DisableUpdates alone', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const d = deps({
      scan: vi.fn(async () => ({ A: outdated(1, 'Alpha'), B: outdated(2, 'Beta'), C: outdated(3, 'Gamma', { disableUpdates: true }) })),
      updateDefaultAddon: vi.fn(async (entry: InstalledAddonEntry) => {
        if (entry.id === 2) throw new Error('Main folder missing for Beta');
        return true;
      }),
    });
    expect(await new SilentServerUpdater(d).update(DEFAULT, context())).toEqual({ updated: 1, failed: 1, names: ['Alpha'] });
    expect(d.scan).toHaveBeenCalledWith('/g', DEFAULT);
    expect(vi.mocked(d.updateDefaultAddon).mock.calls.map((c) => c[0].id)).toEqual([1, 2]);
  });

  it('stops between addons once the pass is aborted', async () => {
    const controller = new AbortController();
    const d = deps({
      scan: vi.fn(async () => ({ A: outdated(1, 'Alpha'), B: outdated(2, 'Beta') })),
      updateDefaultAddon: vi.fn(async () => (controller.abort(), true)),
    });
    expect(await new SilentServerUpdater(d).update(DEFAULT, { user: {}, signal: controller.signal })).toEqual({ updated: 1, failed: 0, names: ['Alpha'] });
  });

  it('applies a classic update, and counts a file without a download address as failed, logged once', async () => {
    const records: ClassicRecord[] = [
      { id: 11, title: 'Bagger', fileId: 100, releaseType: 1, gameVersions: ['3.4.3'] },
      { id: 12, title: 'NoUrl', fileId: 100, releaseType: 1, gameVersions: ['3.4.3'] },
      { id: 13, title: 'Off', fileId: 100, releaseType: 1, gameVersions: ['3.4.3'], disableUpdates: true },
    ];
    const d = deps({
      readClassicRecords: vi.fn(async () => records),
      getAddonFiles: vi.fn(async (id: number) => [{ id: 200, releaseType: 1, gameVersions: ['3.4.3'], downloadUrl: id === 12 ? null : 'https://files/x.zip' }]),
    });
    const updater = new SilentServerUpdater(d);
    expect(await updater.update(CLASSIC, context())).toEqual({ updated: 1, failed: 1, names: ['Bagger'] });
    expect(d.applyClassicUpdate).toHaveBeenCalledWith(records[0], expect.objectContaining({ id: 200 }), CLASSIC, '/c', '3.4.3', expect.anything());
    expect(vi.mocked(d.getAddonFiles).mock.calls.map((c) => c[0])).toEqual([11, 12]);
    expect(await updater.update(CLASSIC, context())).toMatchObject({ failed: 1 });
    const logged = vi.mocked(console.error).mock.calls.filter((c) => String(c[2]).includes('Download URL not available'));
    expect(logged).toHaveLength(1);
    expect(logged[0]![1]).toBe('NoUrl');
  });

  it('counts a classic update left alone (deleted or switched off meanwhile) as neither updated nor failed', async () => {
    const records: ClassicRecord[] = [
      { id: 11, title: 'Bagger', fileId: 100, releaseType: 1, gameVersions: ['3.4.3'] },
      { id: 12, title: 'Gone', fileId: 100, releaseType: 1, gameVersions: ['3.4.3'] },
    ];
    const d = deps({
      readClassicRecords: vi.fn(async () => records),
      getAddonFiles: vi.fn(async () => [{ id: 200, releaseType: 1, gameVersions: ['3.4.3'], downloadUrl: 'https://files/x.zip' }]),
      applyClassicUpdate: vi.fn(async (record: ClassicRecord) => record.id !== 12),
    });
    expect(await new SilentServerUpdater(d).update(CLASSIC, context())).toEqual({ updated: 1, failed: 0, names: ['Bagger'] });
  });
});
