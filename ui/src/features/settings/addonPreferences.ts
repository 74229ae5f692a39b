// Background-update and browse-paging preferences kept in local storage; each setter announces
// the change with its window event so the running engine and pages follow at once.
export const SILENT_UPDATE_INTERVALS = ['15m', '30m', '60m', '120m'] as const;
export type SilentUpdateInterval = (typeof SILENT_UPDATE_INTERVALS)[number];
export type BrowsePaginationMode = 'infinite' | 'pages';

const SILENT_KEY = 'silentAddonUpdates';
const INTERVAL_KEY = 'silentAddonUpdatesInterval';
const PAGINATION_KEY = 'kestrova_browse_pagination_mode';

function normalizeInterval(value: unknown): SilentUpdateInterval {
  if (SILENT_UPDATE_INTERVALS.includes(value as SilentUpdateInterval)) return value as SilentUpdateInterval;
  const minutes = Number.parseInt(String(value), 10);
  const id = `${minutes}m`;
  return SILENT_UPDATE_INTERVALS.includes(id as SilentUpdateInterval) ? (id as SilentUpdateInterval) : '30m';
}

export function isSilentUpdatesEnabled(): boolean {
  try {
    return window.localStorage.getItem(SILENT_KEY) === 'true';
  } catch {
    return false;
  }
}

export function setSilentUpdatesEnabled(enabled: boolean): void {
  try {
    window.localStorage.setItem(SILENT_KEY, enabled ? 'true' : 'false');
  } catch (error) {
    console.error('[SilentUpdates] Failed to persist setting:', error);
  }
  window.dispatchEvent(new CustomEvent('silentAddonUpdatesChanged', { detail: { enabled } }));
}

export function getSilentUpdatesIntervalId(): SilentUpdateInterval {
  try {
    return normalizeInterval(window.localStorage.getItem(INTERVAL_KEY));
  } catch {
    return '30m';
  }
}

export function setSilentUpdatesInterval(value: unknown): SilentUpdateInterval {
  const id = normalizeInterval(value);
  try {
    window.localStorage.setItem(INTERVAL_KEY, id);
  } catch (error) {
    console.error('[SilentUpdates] Failed to persist interval:', error);
  }
  window.dispatchEvent(
    new CustomEvent('silentAddonUpdatesChanged', { detail: { enabled: isSilentUpdatesEnabled(), intervalId: id, intervalChanged: true } }),
  );
  return id;
}

export function getBrowsePaginationMode(): BrowsePaginationMode {
  try {
    return window.localStorage.getItem(PAGINATION_KEY) === 'pages' ? 'pages' : 'infinite';
  } catch {
    return 'infinite';
  }
}

export function setBrowsePaginationMode(mode: unknown): BrowsePaginationMode {
  const normalized: BrowsePaginationMode = mode === 'pages' ? 'pages' : 'infinite';
  try {
    window.localStorage.setItem(PAGINATION_KEY, normalized);
  } catch {
    // The page keeps the mode for this session.
  }
  window.dispatchEvent(new CustomEvent('browsePaginationModeChanged', { detail: { mode: normalized } }));
  return normalized;
}
