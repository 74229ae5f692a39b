// The page's installed-addon scan: 300 AddOns folders matched against a catalogue, the backend
// answered in memory. Prints the time from the call to the result and the heap growth, and the time
// at 3,000 and 30,000 catalogue entries (and 3,000 folders) to show how the matching grows.
import { InstalledAddonScanner } from '../ui/src/engine/scan/InstalledAddonScan';
import type { CatalogAddon } from '../ui/src/engine/catalog/types';
import { GAME, catalogAddon, fakeBackend, fakeGame, scanDeps, type FakeFolder } from '../ui/src/test/engineScanFixture';

function catalogue(size: number): CatalogAddon[] {
  return Array.from({ length: size }, (_, i) => {
    const id = i + 1;
    // Every tenth addon is a variation of the one before it, every 25th shares a main folder, every
    // 50th lists a shared library folder.
    const main = id % 25 === 0 ? `Addon${id - 1}` : `Addon${id}`;
    const folders = [main, `Addon${id}_Options`, ...(id % 50 === 0 ? ['SharedLibs'] : [])];
    return catalogAddon(id, folders, id % 10 === 0 ? { variation: String(id - 1) } : {});
  });
}

// A third tracked by id, a third untracked main folders, the rest repository installs and strays.
function addonsFolder(folders: number, catalogueSize: number): Record<string, FakeFolder> {
  const tree: Record<string, FakeFolder> = { SharedLibs: {} };
  const step = Math.max(1, Math.floor(catalogueSize / folders));
  for (let i = 0; i < folders; i++) {
    const id = 1 + i * step;
    const name = `Addon${id}`;
    if (i % 3 === 0) tree[name] = { tracking: `ID: ${id}\nFolders: ${name}\nFilename: addon-${id}.zip`, toc: '1.2' };
    else if (i % 3 === 1) tree[name] = { toc: '1.0' };
    else if (i % 6 === 2) tree[`Repo${i}`] = { tracking: `ID: 0\nFolders: Repo${i}\nRepoUrl: https://github.com/o/r${i}\nRepoName: R${i}\nRepoImport: true\nGitRef: main\n` };
    else tree[`Stray${i}`] = {};
  }
  return tree;
}

async function scanOnce(folders: number, size: number): Promise<{ ms: number; heap: number; matched: number }> {
  const { files } = fakeGame(addonsFolder(folders, size));
  const list = catalogue(size);
  const scanner = new InstalledAddonScanner(scanDeps(files, list, { http: fakeBackend() }));
  const gc = (globalThis as { gc?: () => void }).gc;
  gc?.();
  const before = process.memoryUsage().heapUsed;
  const start = performance.now();
  const result = await scanner.scanInstalledAddons(GAME, { currentExpansion: 'wotlk', silent: true });
  const ms = performance.now() - start;
  const heap = process.memoryUsage().heapUsed - before;
  return { ms, heap, matched: Object.keys(result).length };
}

async function median(folders: number, size: number, rounds = 7) {
  await scanOnce(folders, size);
  const runs = [];
  for (let i = 0; i < rounds; i++) runs.push(await scanOnce(folders, size));
  runs.sort((a, b) => a.ms - b.ms);
  return runs[Math.floor(rounds / 2)]!;
}

const mb = (bytes: number) => `${(bytes / 1024 / 1024).toFixed(2)} MiB`;

async function main() {
  if (!(globalThis as { gc?: unknown }).gc) console.log('(run node with --expose-gc for steady heap figures)');
  const base = await median(300, 3000);
  console.log(`scan 300 folders / 3,000 catalogue entries: ${base.ms.toFixed(1)} ms, heap growth ${mb(base.heap)}, ${base.matched} matched`);
  const big = await median(300, 30000);
  console.log(`scan 300 folders / 30,000 catalogue entries: ${big.ms.toFixed(1)} ms, heap growth ${mb(big.heap)}, ${big.matched} matched`);
  const many = await median(3000, 30000);
  console.log(`scan 3,000 folders / 30,000 catalogue entries: ${many.ms.toFixed(1)} ms, heap growth ${mb(many.heap)}, ${many.matched} matched`);
  const ratio = big.ms / base.ms;
  const bound = (30000 * Math.log2(30000)) / (3000 * Math.log2(3000));
  console.log(`catalogue ×10 → time ×${ratio.toFixed(2)} (n log n allows ×${bound.toFixed(2)})`);
  if (ratio > bound * 1.5) {
    console.error('matching grows faster than n log n in the catalogue size');
    process.exit(1);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
