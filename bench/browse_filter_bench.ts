// Browse over a full catalogue of 3,000 addons held in memory: the local filter and sort that run
// for each keystroke of a search (with title sorting, a category, a server filter and hide-installed),
// then the shown order and the page of 30. Prints the median and worst time per keystroke; the
// page stays smooth below one frame (16 ms).
import type { CatalogAddon } from '../ui/src/engine/catalog/types';
import { localList, pageSlice, shownList } from '../ui/src/features/addons/logic/browseList';

const WORDS = ['raid', 'quest', 'loot', 'bag', 'timer', 'helper', 'bar', 'map', 'chat', 'frame', 'boss', 'mod', 'plus', 'tools', 'ui'];
const CATEGORIES = ['Raids', 'Quests', 'Loot', 'Bags', 'Chat &amp; Social', 'Action Bars', 'Maps', 'Unit Frames'];

function catalogue(size: number): CatalogAddon[] {
  return Array.from({ length: size }, (_, i) => {
    const word = (k: number) => WORDS[(i * 7 + k * 3) % WORDS.length]!;
    const title = `${i % 13 === 0 ? '[' : ''}${word(0)} ${word(1)} ${word(2)} ${i}`;
    return {
      id: i + 1,
      title: { rendered: title.replace(/^./, (c) => c.toUpperCase()) },
      content: { rendered: `<p>The ${word(3)} addon &amp; its ${word(4)} for every ${word(5)}.</p>` },
      date: new Date(Date.UTC(2020, 0, 1) + i * 3_600_000).toISOString(),
      modified: new Date(Date.UTC(2021, 0, 1) + ((i * 7919) % size) * 3_600_000).toISOString(),
      author_name: `Author ${i % 97}`,
      addon_categories: [CATEGORIES[i % CATEGORIES.length]!, CATEGORIES[(i * 5) % CATEGORIES.length]!],
      post_type: 'wotlk-addons',
      custom_fields: { version: `1.${i % 10}.0`, installs: (i * 7919) % 100_000, summary: `${word(6)} ${word(7)}`, creator: `Creator ${i % 31}`, folder_list: [[`Addon${i}`, '1']] },
    } as unknown as CatalogAddon;
  });
}

function keystroke(full: CatalogAddon[], text: string, o: { sorting: string; categories: string[]; server: Set<number> | null; hide: boolean; installed: Set<number> }): number {
  const list = localList(full, { search: text, categoryLabels: o.categories, serverLinkedIds: o.server, sorting: o.sorting, hideInstalled: o.hide, installedIds: o.installed });
  const shown = shownList(list, { hideInstalled: o.hide, installedIds: o.installed, sorting: o.sorting });
  return pageSlice(shown, 1).data.length;
}

function measure(label: string, full: CatalogAddon[], o: Parameters<typeof keystroke>[2]) {
  const typed = 'raid timer helper';
  const times: number[] = [];
  const cpu: number[] = [];
  for (let round = 0; round < 5; round++) {
    for (let n = 2; n <= typed.length; n++) {
      const start = performance.now();
      const used = process.cpuUsage();
      keystroke(full, typed.slice(0, n), o);
      const spent = process.cpuUsage(used);
      times.push(performance.now() - start);
      cpu.push((spent.user + spent.system) / 1000);
    }
  }
  const median = (list: number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]!;
  const worst = Math.max(...times);
  // CPU time stays meaningful on a busy machine, where the wall time also counts waiting.
  console.log(`${label.padEnd(40)} median ${median(times).toFixed(2)} ms (cpu ${median(cpu).toFixed(2)} ms)  worst ${worst.toFixed(2)} ms  (target < 16 ms)`);
}

const full = catalogue(3000);
const installed = new Set(Array.from({ length: 300 }, (_, i) => i * 10 + 1));
const server = new Set(Array.from({ length: 60 }, (_, i) => i * 50 + 3));
const none = { categories: [] as string[], server: null, hide: false, installed };
keystroke(full, 'warm up', { ...none, sorting: 'installs' });
console.log('Browse keystroke over 3,000 addons in memory (filter, sort, shown order, page of 30):');
measure('search, most popular', full, { ...none, sorting: 'installs' });
measure('search, A-Z (locale compare)', full, { ...none, sorting: 'title_asc' });
measure('search, recently updated, a category', full, { ...none, sorting: 'recently_updated', categories: ['Raids'] });
measure('search, server filter, hide installed', full, { ...none, sorting: 'installs', server, hide: true });
