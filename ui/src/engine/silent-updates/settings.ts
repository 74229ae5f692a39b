// The two local-storage settings of background updates and the window event that announces a change.
export const ENABLED_KEY = 'silentAddonUpdates';
export const INTERVAL_KEY = 'silentAddonUpdatesInterval';
export const SETTINGS_CHANGED_EVENT = 'silentAddonUpdatesChanged';

export const silentUpdateIntervals = [
  { id: '15m', ms: 900_000, labelKey: 'addonsSettings.silentUpdatesIntervalOptions.15m', label: 'Every 15 minutes' },
  { id: '30m', ms: 1_800_000, labelKey: 'addonsSettings.silentUpdatesIntervalOptions.30m', label: 'Every 30 minutes' },
  { id: '60m', ms: 3_600_000, labelKey: 'addonsSettings.silentUpdatesIntervalOptions.60m', label: 'Every 1 hour' },
  { id: '120m', ms: 7_200_000, labelKey: 'addonsSettings.silentUpdatesIntervalOptions.120m', label: 'Every 2 hours' },
] as const;

export type IntervalId = (typeof silentUpdateIntervals)[number]['id'];
export const DEFAULT_INTERVAL_ID: IntervalId = '30m';

export interface SettingsChangedDetail {
  enabled: boolean;
  intervalId?: IntervalId;
  intervalChanged?: boolean;
}

type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem'>;
const storage = (): Storage | undefined => (typeof window === 'undefined' ? undefined : window.localStorage);

// An option id as it is, or the minutes as a number ("60" → "60m"); anything else the default.
export function normalizeIntervalId(value: unknown): IntervalId {
  const text = String(value ?? '').trim();
  const byId = silentUpdateIntervals.find((o) => o.id === text);
  if (byId) return byId.id;
  const minutes = /^\d+$/.test(text) ? Number(text) : NaN;
  return silentUpdateIntervals.find((o) => o.id === `${minutes}m`)?.id ?? DEFAULT_INTERVAL_ID;
}

export function isSilentUpdatesEnabled(store: Storage | undefined = storage()): boolean {
  try {
    return store?.getItem(ENABLED_KEY) === 'true';
  } catch {
    return false;
  }
}

function announce(detail: SettingsChangedDetail): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(SETTINGS_CHANGED_EVENT, { detail }));
}

export function setSilentUpdatesEnabled(enabled: boolean, store: Storage | undefined = storage()): void {
  try {
    store?.setItem(ENABLED_KEY, enabled ? 'true' : 'false');
  } catch (error) {
    console.error('[SilentUpdates] Failed to persist setting:', error);
  }
  announce({ enabled });
}

export function getSilentUpdatesIntervalId(store: Storage | undefined = storage()): IntervalId {
  try {
    return normalizeIntervalId(store?.getItem(INTERVAL_KEY));
  } catch {
    return DEFAULT_INTERVAL_ID;
  }
}

export function getSilentUpdatesIntervalMs(store: Storage | undefined = storage()): number {
  const id = getSilentUpdatesIntervalId(store);
  return silentUpdateIntervals.find((o) => o.id === id)?.ms ?? 1_800_000;
}

export function setSilentUpdatesInterval(value: unknown, store: Storage | undefined = storage()): IntervalId {
  const intervalId = normalizeIntervalId(value);
  try {
    store?.setItem(INTERVAL_KEY, intervalId);
  } catch (error) {
    console.error('[SilentUpdates] Failed to persist interval:', error);
  }
  announce({ enabled: isSilentUpdatesEnabled(store), intervalId, intervalChanged: true });
  return intervalId;
}
