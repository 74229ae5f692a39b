import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { InstalledClassicAddon } from '../../engine/classic';
import en from '../../i18n/strings/en';
import { IMPORT_LOOKUPS_AT_ONCE, ImportTally, deleteSelected, refreshWithNotice, resolveImportRows, updateAll, type Notice } from './classicPageActions';

const addon = (id: number) => ({ id, title: `A${id}` }) as InstalledClassicAddon;

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => undefined));
afterEach(() => vi.restoreAllMocks());

describe('classic bulk delete', () => {
  it('deletes every selected addon in order and says nothing more when all went', async () => {
    const done: unknown[] = [];
    const notice = await deleteSelected([addon(1), addon(2)], async (a) => (done.push(a.id), true));
    expect(done).toEqual([1, 2]);
    expect(notice).toBeNull();
  });

  it.each([
    ['answered false', async () => false],
    ['threw', async () => Promise.reject(new Error('EBUSY'))],
  ])('one delete that %s still lets the rest run and shows the bulk failure', async (_name, bad) => {
    const done: unknown[] = [];
    const notice = await deleteSelected([addon(1), addon(2), addon(3)], async (a) => (done.push(a.id), a.id === 2 ? bad() : true));
    expect(done).toEqual([1, 2, 3]);
    expect(notice).toMatchObject({ key: 'toasts.failedToDeleteSelectedAddons', kind: 'danger' });
  });
});

// What the refresh button says, in the words the table holds for its key.
describe('classic refresh', () => {
  const englishOf = (n: Notice) => n.key!.split('.').reduce<unknown>((tree, part) => (tree as Record<string, unknown>)[part], en);
  it.each<[string, () => Promise<unknown>, Notice]>([
    ['reloads', async () => undefined, { key: 'toasts.addonsRefreshedSuccessfully', english: 'Addons refreshed successfully', kind: 'success' }],
    ['fails', async () => Promise.reject(new Error('EIO')), { key: 'toasts.failedToRefreshAddons', english: 'Failed to refresh addons', kind: 'danger' }],
  ])('that %s says so with the classic words', async (_name, refresh, expected) => {
    const notice = await refreshWithNotice(refresh);
    expect(notice).toEqual(expected);
    expect(englishOf(notice)).toBe(expected.english);
  });
});

describe('classic Update All', () => {
  const seams = (install: (a: InstalledClassicAddon) => Promise<boolean>) => ({ install: vi.fn(install), dequeue: vi.fn(), refresh: vi.fn(async () => undefined) });

  it('with nothing to update says so and installs nothing', async () => {
    const s = seams(async () => true);
    expect(await updateAll([], s)).toMatchObject({ key: 'addons.noAddonsNeedUpdating', kind: 'info' });
    expect(s.install).not.toHaveBeenCalled();
  });

  it.each([
    ['all succeed', [true, true], 'success'],
    ['an install answers false', [true, false], 'danger'],
  ])('%s', async (_name, answers, kind) => {
    const s = seams(async (a) => answers[Number(a.id) - 1]!);
    const notice = await updateAll(
      [
        ['1', addon(1)],
        ['2', addon(2)],
      ],
      s,
    );
    expect(notice.kind).toBe(kind);
    if (kind === 'danger') expect(notice.english).toBe('Failed to update all addons.');
    expect(s.dequeue.mock.calls).toEqual([['1'], ['2']]);
    expect(s.refresh).toHaveBeenCalledTimes(1);
  });
});

describe('classic import', () => {
  it.each([
    ['all installed', [true, true], 'success', 'toasts.addonsImportedSuccessfully'],
    ['some installed', [true, false], 'warning', 'toasts.addonsImportedSuccessfully'],
    ['none installed', [false, false], 'danger', 'toasts.failedToImportAddons'],
    ['none installed, one threw', [false, 'throw'], 'danger', 'toasts.failedToImportAddons'],
  ])('%s: one summary after the last', async (_name, answers, kind, key) => {
    const tally = new ImportTally();
    tally.start(answers.length);
    const results = [];
    for (const a of answers) results.push(await tally.run(async () => (a === 'throw' ? Promise.reject(new Error('x')) : (a as boolean))));
    expect(results[0]!.summary).toBeNull();
    expect(results.at(-1)!.summary).toMatchObject({ kind, key });
  });

  it('resolves 200 ids a few look-ups at a time, in the code\'s order, listed entries without a look-up', async () => {
    const ids = Array.from({ length: 200 }, (_, i) => i + 1);
    const waiting: Array<() => void> = [];
    const asked: number[] = [];
    let pending = 0;
    let most = 0;
    const rows = resolveImportRows<string>(ids, {
      listed: (id) => (id % 10 === 0 ? `listed ${id}` : undefined),
      details: (id) =>
        new Promise<string>((resolve, reject) => {
          asked.push(id);
          most = Math.max(most, ++pending);
          waiting.push(() => {
            pending--;
            if (id % 3 === 0) reject(new Error('gone'));
            else resolve(`details ${id}`);
          });
        }),
      unknown: (id) => `unknown ${id}`,
    });
    while (waiting.length > 0 || pending > 0) {
      for (const answer of waiting.splice(0).reverse()) answer();
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    expect(most).toBe(IMPORT_LOOKUPS_AT_ONCE);
    expect(asked).toHaveLength(180);
    expect(await rows).toEqual(ids.map((id) => (id % 10 === 0 ? `listed ${id}` : id % 3 === 0 ? `unknown ${id}` : `details ${id}`)));
  });
});
