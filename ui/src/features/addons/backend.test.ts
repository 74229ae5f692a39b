import { describe, expect, it, vi } from 'vitest';

const get = vi.hoisted(() => vi.fn());
vi.mock('axios', () => ({ default: { get } }));
vi.mock('../../bridge/appConfig', () => ({ AppConfig: { getBackendUrl: async () => 'https://backend.test/' } }));

import { fetchCategories } from './backend';

describe('catalogue categories', () => {
  it('are shown with their HTML entities decoded', async () => {
    get.mockResolvedValue({ data: [{ id: 4, name: 'Water &amp; Terrain' }, { value: '9', label: 'Bags &#38; Inventory' }] });
    expect(await fetchCategories('wotlk')).toEqual([
      { value: '4', label: 'Water & Terrain' },
      { value: '9', label: 'Bags & Inventory' },
    ]);
    expect(get).toHaveBeenCalledWith('https://backend.test/wp-json/wp/v2/wotlk-addon-categories');
  });
});
