import { describe, expect, it, vi } from 'vitest';
import { loadServerList } from './browseLookups';
import { DEFAULT_SERVER_IMAGE, serverOptions } from './serverOptions';

const server = (id: number, extra: Record<string, unknown>, realm = 'wotlk', linked = '1,2') => ({
  id,
  title: { rendered: `Realm ${id}` },
  meta_box: { server_realms: [{ realm_expansion: realm }], server_linked_addons: linked },
  ...extra,
});

describe('serverOptions', () => {
  it.each([
    ['its own image first', { s_image: 'https://x/own.png', _embedded: { 'wp:featuredmedia': [{ source_url: 'https://x/media.png' }] } }, 'https://x/own.png'],
    ['then the featured media', { s_image: '', _embedded: { 'wp:featuredmedia': [{ source_url: 'https://x/media.png' }] } }, 'https://x/media.png'],
    ['else the default image', { _embedded: { 'wp:featuredmedia': [{}] } }, DEFAULT_SERVER_IMAGE],
  ])('carries the server record and %s', (_what, extra, image) => {
    const raw = server(5, extra);
    const [option] = serverOptions([raw], 'wotlk', new Set([2]));
    expect(option).toMatchObject({ value: '5', label: 'Realm 5', image, serverData: raw });
    expect([...option!.linked]).toEqual([2]);
  });

  it('keeps only servers of the expansion that link a catalogue addon', () => {
    const raw = [server(1, {}, 'tbc'), server(2, {}, 'cataclysm'), server(3, {}, 'cata', '99'), server(4, { title: {} }, 'CATA', ' 1 ,x')];
    expect(serverOptions(raw, 'cata', new Set([1, 2])).map((o) => [o.value, o.label])).toEqual([
      ['2', 'Realm 2'],
      ['4', 'Server 4'],
    ]);
  });
});

describe('loadServerList', () => {
  it('tries each page three times and keeps the pages loaded before one that keeps failing', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const fetchPage = vi.fn(async (page: number) => {
      if (page === 2) throw new Error('502');
      return { data: [{ id: page }], totalPages: 3 };
    });
    const wait = vi.fn(async () => undefined);
    expect(await loadServerList(fetchPage, wait)).toEqual([{ id: 1 }]);
    expect(fetchPage.mock.calls.map((c) => c[0])).toEqual([1, 2, 2, 2]);
    expect(wait).toHaveBeenCalledTimes(2);
  });
});
