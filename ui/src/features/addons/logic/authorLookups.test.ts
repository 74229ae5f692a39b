import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthorLookups, type AuthorAnswer } from './authorLookups';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// Users answer when released; user "bad" fails.
function setup() {
  const open = new Map<string, () => void>();
  const batches: Array<Record<string, AuthorAnswer>> = [];
  let now = 0;
  const fetchUser = vi.fn(
    (id: string) =>
      new Promise<{ display_name: string; avatar_url: string }>((resolve, reject) =>
        open.set(id, () => (id === 'bad' ? reject(new Error('404')) : resolve({ display_name: `User ${id}`, avatar_url: `https://img.test/${id}.png` }))),
      ),
  );
  const lookups = new AuthorLookups({ fetchUser, onBatch: (b) => batches.push(b), now: () => now });
  const answer = async (id: string) => {
    open.get(id)!();
    open.delete(id);
    await vi.advanceTimersByTimeAsync(0);
  };
  return { lookups, fetchUser, batches, answer, open, advanceClock: (ms: number) => (now += ms) };
}

describe('author look-ups', () => {
  it('asks at most 3 at once, each poster once, and hands answers over together after 100 ms', async () => {
    const { lookups, fetchUser, batches, answer, open } = setup();
    for (const id of ['1', '2', '3', '4', '1']) lookups.ask(id);
    expect([...open.keys()]).toEqual(['1', '2', '3']);
    await answer('1');
    expect([...open.keys()]).toEqual(['2', '3', '4']);
    await answer('2');
    expect(batches).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(batches).toEqual([{ '1': { name: 'User 1', avatar: 'https://img.test/1.png' }, '2': { name: 'User 2', avatar: 'https://img.test/2.png' } }]);
    expect(fetchUser).toHaveBeenCalledTimes(4);
  });

  it('remembers a failure for 10 minutes before asking again', async () => {
    const { lookups, fetchUser, batches, answer, advanceClock } = setup();
    lookups.ask('bad');
    await answer('bad');
    await vi.advanceTimersByTimeAsync(100);
    expect(batches).toEqual([{ bad: { failed: true } }]);
    advanceClock(599_999);
    lookups.ask('bad');
    expect(fetchUser).toHaveBeenCalledTimes(1);
    advanceClock(1);
    lookups.ask('bad');
    expect(fetchUser).toHaveBeenCalledTimes(2);
  });
});
