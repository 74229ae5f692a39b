import { describe, expect, it, vi } from 'vitest';
import { translate } from '../../i18n/translate';
import { readSidebarSettings } from '../sidebar/sidebarSettings';
import { isSilentUpdatesEnabled, setBrowsePaginationMode, setSilentUpdatesEnabled, setSilentUpdatesInterval, getSilentUpdatesIntervalId } from './addonPreferences';
import {
  clearCacheToast,
  formatBytes,
  readDefaultTab,
  readStartupPage,
  resolveSettingsTab,
  startupOptions,
  transferServerOptions,
} from './settingsModel';
import { ExportProgress, exportStatus, firstPickedPath, importStatus, type ClimbTimers } from './transfer';

const t = (key: string, params?: Record<string, unknown>) => translate('en', key, params);

function memoryStorage(entries: Record<string, string> = {}) {
  const data = new Map(Object.entries(entries));
  return { data, getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
}

describe('settings preferences', () => {
  it('maps the initial tab to a tab id', () => {
    const cases: Array<[unknown, string]> = [
      ['translations', 'translations'],
      ['appearance', 'general'],
      [undefined, 'general'],
      [null, 'general'],
      ['setupManager', 'setupManager'],
      ['nonsense', 'general'],
    ];
    for (const [given, id] of cases) expect(resolveSettingsTab(given)).toBe(id);
  });

  it('reads a partial sidebarSettings with defaults for the rest', () => {
    expect(readSidebarSettings(memoryStorage({ sidebarSettings: '{"compactMode":false}' }))).toEqual({
      showPinnedServers: true,
      showServerLogos: true,
      compactMode: false,
      autoHide: false,
      animationSpeed: 'default',
    });
  });

  it('reads the default server tab, ignoring unknown texts', () => {
    expect(readDefaultTab(memoryStorage({ defaultTab: 'discover' }))).toBe('discover');
    expect(readDefaultTab(memoryStorage({ defaultTab: 'settings' }))).toBe('myAddons');
  });

  it('builds startup options and refreshes a stored choice with the current server name', () => {
    const servers = [{ s_id: 'abc12345', s_name: 'Frostmourne' }, { s_name: '' }];
    const options = startupOptions(servers, t);
    expect(options).toEqual([
      { value: 'servers', label: 'Servers Page' },
      { value: 'server-abc12345', label: 'Frostmourne', serverId: 'abc12345' },
      { value: 'server-1', label: 'Server 1', serverId: '1' },
    ]);
    // What Save stores for a server is the chosen option itself.
    expect(JSON.parse(JSON.stringify(options[1]))).toEqual({ value: 'server-abc12345', label: 'Frostmourne', serverId: 'abc12345' });

    const cases: Array<[string | undefined, object]> = [
      [undefined, { value: 'servers', label: 'Servers Page' }],
      ['servers', { value: 'servers', label: 'Servers Page' }],
      ['{"value":"server-abc12345","label":"Old name"}', { value: 'server-abc12345', label: 'Frostmourne', serverId: 'abc12345' }],
      ['{"value":"server-gone"}', { value: 'server-gone', label: 'Server gone', serverId: 'gone' }],
    ];
    for (const [stored, option] of cases) {
      const storage = memoryStorage(stored === undefined ? {} : { defaultStartupPage: stored });
      expect(readStartupPage(storage, servers, t)).toEqual(option);
    }
  });

  it('formats sizes', () => {
    const cases: Array<[unknown, string]> = [
      [0, '0 B'],
      [undefined, '0 B'],
      [512, '512 B'],
      [1536, '1.5 KB'],
      [10240, '10 KB'],
      [5 * 1024 ** 3, '5.0 GB'],
    ];
    for (const [bytes, text] of cases) expect(formatBytes(bytes)).toBe(text);
  });

  it('words the clear-cache result', () => {
    const cases: Array<[unknown, string, string]> = [
      [{ freedBytes: 2048, remainingBytes: 0, failed: [] }, 'Cleared 2.0 KB of cache.', 'success'],
      [{ freedBytes: 0, remainingBytes: 1536, failed: [] }, 'Cache could not be cleared. 1.5 KB still in use (try restarting Kestrova).', 'warning'],
      [{ freedBytes: 0, remainingBytes: 0, failed: [] }, 'Nothing to clear.', 'success'],
      [{ freedBytes: 100, remainingBytes: 10, failed: ['/a (busy)', '/b (busy)'] }, 'Cleared 100 B of cache. Skipped 2 item(s) in use.', 'warning'],
    ];
    for (const [answer, message, type] of cases) expect(clearCacheToast(answer, t)).toEqual({ message, type });
  });

  it('lists servers for the transfer selects with fallbacks', () => {
    expect(transferServerOptions([{ s_id: 'x1', s_name: 'A', s_dir: 'C:\\Games\\WoW\\', s_image: 'a.png' }, {}], (p) => p.replace(/\\/g, '/'))).toEqual([
      { value: 'x1', label: 'A', logo: 'a.png', folder: 'C:/Games/WoW/' },
      { value: '1', label: 'Server 2', logo: 'public/default-image.jpg', folder: '' },
    ]);
  });

  it('stores addon preferences at once and announces them', () => {
    const events: Array<[string, unknown]> = [];
    const record = (e: Event) => events.push([e.type, (e as CustomEvent).detail]);
    window.addEventListener('silentAddonUpdatesChanged', record);
    window.addEventListener('browsePaginationModeChanged', record);
    setSilentUpdatesEnabled(true);
    expect(setSilentUpdatesInterval('60')).toBe('60m');
    expect(setBrowsePaginationMode('weird')).toBe('infinite');
    expect(isSilentUpdatesEnabled()).toBe(true);
    expect(getSilentUpdatesIntervalId()).toBe('60m');
    expect(events).toEqual([
      ['silentAddonUpdatesChanged', { enabled: true }],
      ['silentAddonUpdatesChanged', { enabled: true, intervalId: '60m', intervalChanged: true }],
      ['browsePaginationModeChanged', { mode: 'infinite' }],
    ]);
    window.removeEventListener('silentAddonUpdatesChanged', record);
    window.removeEventListener('browsePaginationModeChanged', record);
    localStorage.clear();
  });
});

describe('transfer', () => {
  it('words export answers', () => {
    const cases: Array<[unknown, string, string, number | undefined]> = [
      [{ success: true, outputPath: '/b.zip' }, 'Backup created successfully.', 'bi-check-circle', undefined],
      [{ success: false, canceled: true }, 'Backup export canceled.', 'bi-x-octagon', 5000],
      [{ success: false, errorCode: 'EPERM', message: 'x' }, 'Kestrova could not save the backup due to permissions. Try a folder you own, or fix write permissions for that folder.', 'bi-exclamation-triangle', 5000],
      [{ success: false, errorCode: 'ENOENT', message: 'Selected source directory does not exist.' }, 'Selected source directory does not exist.', 'bi-exclamation-triangle', 5000],
      [{ success: false }, 'Failed to export setup backup.', 'bi-exclamation-triangle', 5000],
    ];
    for (const [answer, text, icon, durationMs] of cases) {
      expect(exportStatus(answer, t)).toEqual({ type: text.startsWith('Backup created') ? 'success' : 'danger', icon, text, ...(durationMs ? { durationMs } : {}) });
    }
  });

  it('words import answers with restored and skipped paths', () => {
    expect(importStatus({ success: true, restoredPaths: ['WTF', 'Interface'], skippedPaths: ['WTF/Config.wtf'] }, t).text).toBe(
      'Setup imported successfully. Restored 2 path(s). Skipped: WTF/Config.wtf.',
    );
    expect(importStatus({ success: true, restoredPaths: ['WTF'], skippedPaths: [] }, t).text).toBe('Setup imported successfully. Restored 1 path(s).');
    expect(importStatus({ success: false, errorCode: 'EACCES' }, t).text).toMatch(/^Kestrova could not write files/);
    expect(importStatus({ success: false, message: 'Not a setup backup.' }, t)).toMatchObject({ type: 'danger', text: 'Not a setup backup.', durationMs: 5000 });
  });

  it.each([
    [['/home/u/Backups/setup.zip'], '/home/u/Backups/setup.zip'],
    [[], ''],
    [null, ''],
    [{ canceled: false, filePaths: ['/elsewhere.zip'] }, ''],
  ])('keeps the first path the native open dialog answers: %j', (answer, expected) => {
    expect(firstPickedPath(answer)).toBe(expected);
  });

  it('raises the target only upwards and climbs in eighth-steps every 80 ms', () => {
    vi.useFakeTimers();
    const timers: ClimbTimers = { setInterval: (fn, ms) => setInterval(fn, ms), clearInterval: (id) => clearInterval(id as number) };
    const progress = new ExportProgress(() => undefined, timers);
    progress.reset(0);
    const seen: Array<[number | null, number | null]> = [];
    progress.report({ percent: 23 });
    seen.push([progress.target, progress.shown]);
    vi.advanceTimersByTime(80);
    seen.push([progress.target, progress.shown]);
    progress.report({ percent: 10 });
    seen.push([progress.target, progress.shown]);
    vi.advanceTimersByTime(80);
    seen.push([progress.target, progress.shown]);
    progress.report({ percent: 46 });
    vi.advanceTimersByTime(80);
    seen.push([progress.target, progress.shown]);
    // 0 → 3 (ceil 23/8) → 6 (ceil 17/8); then target 46: 6 + ceil(40/8) = 11
    expect(seen).toEqual([
      [23, 0],
      [23, 3],
      [23, 3],
      [23, 6],
      [46, 11],
    ]);
    let last = progress.shown!;
    for (let i = 0; i < 40; i++) {
      vi.advanceTimersByTime(80);
      const gap = 46 - last;
      expect(progress.shown! - last).toBe(gap === 0 ? 0 : Math.max(1, Math.ceil(gap / 8)));
      last = progress.shown!;
    }
    expect(progress.shown).toBe(46);
    progress.report({ percent: 150 });
    expect(progress.target).toBe(100);
    progress.report({ percent: 'x' });
    progress.report(null);
    expect(progress.target).toBe(100);
    progress.dispose();
    vi.useRealTimers();
  });

  it('a first event without a previous target sets it directly', () => {
    const progress = new ExportProgress(() => undefined, { setInterval: () => 1, clearInterval: () => undefined });
    progress.report({ percent: 12 });
    expect([progress.target, progress.shown]).toEqual([12, null]);
  });
});
