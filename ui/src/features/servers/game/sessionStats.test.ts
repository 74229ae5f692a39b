import { beforeAll, describe, expect, it } from 'vitest';
import { durationText, minutesByRealmlist, minutesByWeekOfMonth, minutesByWeekday, totalHours, type PlaySession } from './sessionStats';

// Local time decides the buckets; a fixed zone west of UTC moves late-evening sessions across midnight.
beforeAll(() => {
  process.env.TZ = 'America/New_York';
});

const session = (startTime: string, durationMinutes?: number, realmlist = ''): PlaySession => ({ startTime, endTime: startTime, durationMinutes, realmlist });

describe('session statistics', () => {
  it.each([
    [4.6, '5 min'],
    [12.4, '12 min'],
    [59.5, '60 min'],
    [60, '1h 0m'],
    [90.2, '1h 30m'],
    [119.6, '1h 60m'],
  ])('%s minutes read %s', (minutes, text) => expect(durationText(minutes)).toBe(text));

  it('counts a session wholly for the local weekday it started on', () => {
    // 03:50 UTC on Monday 2024-03-04 is 22:50 on Sunday in New York.
    const buckets = minutesByWeekday([session('2024-03-04T03:50:00.000Z', 300), session('2024-03-05T15:00:00.000Z', 30), session('2024-03-05T16:00:00.000Z')]);
    expect(buckets).toEqual([300, 0, 30, 0, 0, 0, 0]);
  });

  it('buckets by week of the month in local time, sorted chronologically', () => {
    const weeks = minutesByWeekOfMonth([
      session('2024-03-31T12:00:00.000Z', 10),
      session('2024-03-08T12:00:00.000Z', 20),
      session('2024-03-01T02:00:00.000Z', 40), // still 29 February locally
      session('2024-03-07T12:00:00.000Z', 5),
      session('2023-12-15T12:00:00.000Z', 1),
    ]);
    expect(weeks).toEqual([
      ['2023-12-Week3', 1],
      ['2024-02-Week5', 40],
      ['2024-03-Week1', 5],
      ['2024-03-Week2', 20],
      ['2024-03-Week5', 10],
    ]);
  });

  it('groups realm lists in order of appearance, leaving out sessions without one', () => {
    const list = [session('2024-03-01T12:00:00.000Z', 50, 'b.test'), session('2024-03-01T12:00:00.000Z', 70), session('2024-03-02T12:00:00.000Z', 20, 'a.test'), session('2024-03-03T12:00:00.000Z', 10, 'b.test')];
    expect(minutesByRealmlist(list)).toEqual([
      ['b.test', 60],
      ['a.test', 20],
    ]);
    expect(totalHours(list)).toBe(2);
  });
});
