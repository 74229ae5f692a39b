import { describe, expect, it } from 'vitest';
import { CurseForgeService, type CurseForgeCommands } from './CurseForgeService';

function service(answers: { search?: unknown; details?: unknown; files?: unknown }) {
  const cmd = {
    curseforge_search: async () => answers.search,
    curseforge_addon_details: async () => answers.details,
    curseforge_addon_files: async () => answers.files,
    curseforge_categories: async () => [],
    curseforge_download_url: async () => null,
  } as unknown as CurseForgeCommands;
  return new CurseForgeService(cmd);
}

describe('hostile CurseForge answers', () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    // case, mod, what the page gets
    ['name an object', { id: 1, name: { en: 'x' } }, { id: 1 }],
    ['logo a text, links a list', { id: 2, name: 'A', logo: 'x.png', links: ['x'] }, { id: 2, name: 'A' }],
    ['logo members', { id: 3, logo: { url: {}, thumbnailUrl: 'https://t/x.png' } }, { id: 3, logo: { thumbnailUrl: 'https://t/x.png' } }],
    ['authors and categories', { id: 4, authors: [{ name: 'Ann' }, { name: {} }, 'Bob'], categories: [{ name: 5 }] }, { id: 4, authors: [{ name: 'Ann' }, { name: '' }], categories: [{ name: '5' }] }],
    ['latest files', { id: 5, latestFiles: [{ id: 9, fileName: 'a.zip', gameVersions: ['1.15.7', {}], fileDate: {} }, 'x'] }, { id: 5, latestFiles: [{ id: 9, fileName: 'a.zip', gameVersions: ['1.15.7'] }] }],
    ['download count as text', { id: 6, downloadCount: '12', summary: ['s'] }, { id: 6, downloadCount: 12 }],
  ])('search: %s', async (_case, mod, expected) => {
    const answer = (await service({ search: { addons: [mod, { name: 'no id' }, 'junk'], pagination: { totalCount: 3 } } }).searchAddons({})) as { addons: unknown[] };
    expect(answer.addons).toEqual([expected]);
  });

  it('reads details in either shape and keeps a files answer to its types', async () => {
    expect(await service({ details: { data: { id: 7, name: {} } } }).getAddonDetails(7)).toEqual({ data: { id: 7 } });
    expect(await service({ details: { id: 7, summary: 3 } }).getAddonDetails(7)).toEqual({ id: 7, summary: '3' });
    expect(await service({ details: 'nonsense' }).getAddonDetails(7)).toEqual({});
    expect(await service({ files: { data: [{ id: 1, displayName: {}, releaseType: '2' }, 4] } }).getAddonFiles(7)).toEqual([{ id: 1, releaseType: 2 }]);
  });
});
