// Play-session figures of the statistics dialog. Dates are read in local time.
export interface PlaySession {
  startTime: string;
  endTime: string;
  durationMinutes?: number;
  realmlist?: string;
}

const minutesOf = (s: PlaySession) => (typeof s.durationMinutes === 'number' && Number.isFinite(s.durationMinutes) ? s.durationMinutes : 0);

export function durationText(minutes: number): string {
  if (minutes < 60) return `${Math.round(minutes)} min`;
  return `${Math.floor(minutes / 60)}h ${Math.round(minutes % 60)}m`;
}

export const toHours = (minutes: number) => Math.round((minutes / 60) * 10) / 10;

export function totalHours(sessions: PlaySession[]): number {
  return Math.floor(sessions.reduce((sum, s) => sum + minutesOf(s), 0) / 60);
}

// Seven buckets of minutes, Sunday first; a session counts wholly for the day it started.
export function minutesByWeekday(sessions: PlaySession[]): number[] {
  const buckets = [0, 0, 0, 0, 0, 0, 0];
  for (const s of sessions) buckets[new Date(s.startTime).getDay()]! += minutesOf(s);
  return buckets;
}

export function weekOfMonthKey(date: Date): string {
  const month = String(date.getMonth() + 1).padStart(2, '0');
  return `${String(date.getFullYear()).padStart(4, '0')}-${month}-Week${Math.floor((date.getDate() - 1) / 7) + 1}`;
}

// Keys sorted as texts, which is chronological.
export function minutesByWeekOfMonth(sessions: PlaySession[]): Array<[string, number]> {
  const buckets = new Map<string, number>();
  for (const s of sessions) {
    const key = weekOfMonthKey(new Date(s.startTime));
    buckets.set(key, (buckets.get(key) ?? 0) + minutesOf(s));
  }
  return [...buckets.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}

// In order of first appearance; sessions without a realm list are left out.
export function minutesByRealmlist(sessions: PlaySession[]): Array<[string, number]> {
  const buckets = new Map<string, number>();
  for (const s of sessions) {
    if (!s.realmlist) continue;
    buckets.set(s.realmlist, (buckets.get(s.realmlist) ?? 0) + minutesOf(s));
  }
  return [...buckets.entries()];
}

export function newestFirst(sessions: PlaySession[]): PlaySession[] {
  return [...sessions].sort((a, b) => new Date(b.startTime).getTime() - new Date(a.startTime).getTime());
}

export function dateLocale(language: string): string {
  return language === 'bg' ? 'bg-BG' : language === 'es' ? 'es-ES' : 'en-US';
}
