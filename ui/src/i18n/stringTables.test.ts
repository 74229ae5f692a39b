import { describe, expect, it, vi } from 'vitest';
import { createStringTables, type TableLoader } from './stringTables';
import type { StringTree } from './types';

const english: StringTree = { a: 'A' };

function deferred() {
  let resolve!: (value: { default: StringTree }) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<{ default: StringTree }>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('string tables', () => {
  it('has English without loading and refuses a language without a loader', async () => {
    const tables = createStringTables(english, {});
    await tables.load('en');
    expect(tables.loaded).toEqual({ en: english });
    await expect(tables.load('de')).rejects.toThrow('No string table for de');
  });

  it('fetches a table once, however many ask at the same time', async () => {
    const pending = deferred();
    const loader = vi.fn<TableLoader>(() => pending.promise);
    const tables = createStringTables(english, { de: loader });
    const first = tables.load('de');
    const second = tables.load('de');
    expect(tables.loaded['de']).toBeUndefined();
    pending.resolve({ default: { a: 'Ä' } });
    await Promise.all([first, second]);
    await tables.load('de');
    expect(loader).toHaveBeenCalledTimes(1);
    expect(tables.loaded['de']).toEqual({ a: 'Ä' });
  });

  it('can retry a table whose fetch failed', async () => {
    const loader = vi
      .fn<TableLoader>()
      .mockRejectedValueOnce(new Error('chunk missing'))
      .mockResolvedValueOnce({ default: { a: 'À' } });
    const tables = createStringTables(english, { fr: loader });
    await expect(tables.load('fr')).rejects.toThrow('chunk missing');
    expect(tables.loaded['fr']).toBeUndefined();
    await tables.load('fr');
    expect(tables.loaded['fr']).toEqual({ a: 'À' });
  });
});
