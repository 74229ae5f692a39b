// A fake game folder, catalogue and backend for scan tests and the benchmark.
import { GitHubFingerprintCache } from '../engine/catalog/GitHubFingerprintCache';
import type { CatalogAddon } from '../engine/catalog/types';
import type { InstallQueueEntry } from '../engine/install-queue/AddonInstallQueue';
import type { ScanDeps, ScanFiles } from '../engine/scan/InstalledAddonScan';

export const GAME = '/games/wow';
export const ADDONS = `${GAME}/Interface/AddOns`;

export interface FakeFolder {
  tracking?: string;
  toc?: string;
}

export function catalogAddon(id: number, folders: string[], fields: Record<string, unknown> = {}): CatalogAddon {
  return {
    id,
    title: `Addon ${id}`,
    custom_fields: {
      version: '2.0',
      file: `https://cdn.test/files/addon-${id}.zip`,
      folder_list: folders.map((name, i) => [name, i === 0 ? '1' : '0']),
      ...fields,
    },
  };
}

export function fakeGame(initial: Record<string, FakeFolder>) {
  const folders = new Map(Object.entries(initial).map(([name, f]) => [name, { ...f }]));
  const trackingPath = (name: string) => `${ADDONS}/${name}/${name}.kestrova`;
  const written: Array<{ path: string; content: string }> = [];
  const record = async (path: string, content: string) => {
    written.push({ path, content });
    const name = path.slice(ADDONS.length + 1).split('/')[0]!;
    const folder = folders.get(name);
    if (folder) folder.tracking = content;
  };
  const files: ScanFiles & { metadataCalls: number } = {
    metadataCalls: 0,
    resolveAddonsDir: async (dir) => `${dir}/Interface/AddOns`,
    async scanAddonFolderMetadata(addonsDir) {
      files.metadataCalls++;
      const names = [...folders.keys()].sort();
      return {
        folders: names,
        results: names.map((name) => {
          const f = folders.get(name)!;
          return {
            folder: name,
            folderPath: `${addonsDir}/${name}`,
            tocFile: `${addonsDir}/${name}/${name}.toc`,
            kestrovaFile: trackingPath(name),
            tocExists: f.toc !== undefined,
            kestrovaExists: f.tracking !== undefined,
            tocVersion: f.toc ?? '1.0.0',
            kestrovaContent: f.tracking ?? null,
          };
        }),
      };
    },
    readDir: async () => [...folders.keys()],
    // Only tracking files are read this way; a missing one answers like the bridge does.
    readFile: async (path) => {
      const name = path.slice(ADDONS.length + 1).split('/')[0]!;
      const text = path === trackingPath(name) ? folders.get(name)?.tracking : undefined;
      if (text === undefined) throw Object.assign(new Error(`No such file: ${path}`), { code: 'NOT_FOUND' });
      return text;
    },
    readVersionFromToc: async () => null,
    writeFile: record,
    overwriteFile: record,
    fixFilePermissions: async () => undefined,
    forceFixPermissions: async () => undefined,
  };
  return { files, folders, written, trackingPath };
}

export interface FakeBackend {
  get(url: string): Promise<{ data: unknown }>;
  urls: string[];
}

// Answers single-addon look-ups from `extra`; ids listed in `missing` answer 404.
export function fakeBackend(extra: CatalogAddon[] = [], missing: number[] = []): FakeBackend {
  const urls: string[] = [];
  return {
    urls,
    async get(url) {
      urls.push(url);
      const id = Number(url.split('/').pop());
      const found = extra.find((a) => a.id === id);
      if (found) return { data: found };
      throw Object.assign(new Error(missing.includes(id) ? 'Not Found' : 'Bad Gateway'), {
        response: { status: missing.includes(id) ? 404 : 502 },
      });
    },
  };
}

export function scanDeps(
  files: ScanFiles,
  catalogue: CatalogAddon[],
  more: { http?: FakeBackend; slots?: InstallQueueEntry[]; now?: () => number; runExclusive?: ScanDeps['runExclusive'] } = {},
): ScanDeps {
  return {
    files,
    catalog: {
      getCachedFullCatalog: () => null,
      fetchFullCatalog: async () => catalogue,
      storeFullCatalog: () => undefined,
      fingerprints: new GitHubFingerprintCache(more.now),
    },
    http: more.http ?? fakeBackend(),
    getBackendUrl: async () => 'https://b.test/',
    installSlots: () => more.slots ?? [],
    ...(more.now ? { now: more.now } : {}),
    yieldToPage: async () => undefined,
    runExclusive: more.runExclusive ?? ((task) => task()),
  };
}
