import { afterEach, describe, expect, it, vi } from 'vitest';
import { getSilentUpdatesIntervalId, getSilentUpdatesIntervalMs, isSilentUpdatesEnabled, setSilentUpdatesInterval } from './settings';

const store = (values: Record<string, string>) => ({ getItem: (k: string) => values[k] ?? null, setItem: (k: string, v: string) => void (values[k] = v) });

afterEach(() => vi.restoreAllMocks());

describe('background update settings', () => {
  it.each<[string | undefined, string, number]>([
    ['60', '60m', 3_600_000],
    ['15m', '15m', 900_000],
    ['120', '120m', 7_200_000],
    ['45', '30m', 1_800_000],
    ['60 minutes', '30m', 1_800_000],
    [undefined, '30m', 1_800_000],
  ])('stored interval %s reads as %s', (stored, id, ms) => {
    const s = store(stored === undefined ? {} : { silentAddonUpdatesInterval: stored });
    expect([getSilentUpdatesIntervalId(s), getSilentUpdatesIntervalMs(s)]).toEqual([id, ms]);
  });

  it('is on only for the text "true"', () => {
    expect(['true', 'TRUE', '1', ''].map((v) => isSilentUpdatesEnabled(store({ silentAddonUpdates: v })))).toEqual([true, false, false, false]);
  });

  it('stores a normalised interval and announces the change', () => {
    const values: Record<string, string> = { silentAddonUpdates: 'true' };
    const seen: unknown[] = [];
    const listener = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener('silentAddonUpdatesChanged', listener);
    expect(setSilentUpdatesInterval(60, store(values))).toBe('60m');
    window.removeEventListener('silentAddonUpdatesChanged', listener);
    expect(values.silentAddonUpdatesInterval).toBe('60m');
    expect(seen).toEqual([{ enabled: true, intervalId: '60m', intervalChanged: true }]);
  });
});
