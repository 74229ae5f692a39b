import { beforeEach, describe, expect, it, vi } from 'vitest';

const backend = vi.hoisted(() => ({ fetchCategories: vi.fn(), fetchServerPage: vi.fn() }));
vi.mock('../backend', () => backend);

import { categoriesOf, serverListOf } from './browseLookups';

beforeEach(() => {
  categoriesOf.forget();
  serverListOf.forget();
  backend.fetchCategories.mockReset();
  backend.fetchServerPage.mockReset();
});

describe('Browse look-ups', () => {
  it('fetch the categories once per expansion, and again after a failure', async () => {
    backend.fetchCategories.mockRejectedValueOnce(new Error('offline')).mockResolvedValue([{ value: '3', label: 'Quests' }]);
    await expect(categoriesOf('wotlk')).rejects.toThrow('offline');
    expect(await categoriesOf('wotlk')).toEqual([{ value: '3', label: 'Quests' }]);
    await categoriesOf('wotlk');
    await categoriesOf('tbc');
    expect(backend.fetchCategories.mock.calls.map((c) => c[0])).toEqual(['wotlk', 'wotlk', 'tbc']);
  });

  it('keep a server list only when it holds servers', async () => {
    backend.fetchServerPage.mockResolvedValueOnce({ data: [], totalPages: 1 }).mockResolvedValue({ data: [{ id: 1 }], totalPages: 1 });
    expect(await serverListOf('wotlk')).toEqual([]);
    expect(await serverListOf('wotlk')).toEqual([{ id: 1 }]);
    expect(await serverListOf('wotlk')).toEqual([{ id: 1 }]);
    expect(backend.fetchServerPage).toHaveBeenCalledTimes(2);
  });
});
