// Categories and the server list of an expansion, fetched once per expansion for the page's lifetime
// (the Browse tab is mounted again on every visit). A failed look-up is not kept, so a later visit retries.
import { fetchCategories, fetchServerPage } from '../backend';

export interface CategoryOption {
  value: string;
  label: string;
}

export const SERVER_PAGE_ATTEMPTS = 3;
export const SERVER_RETRY_MS = 1000;

type ServerPage = { data: unknown[]; totalPages: number };

// Every page of the server list, each with a few attempts; a page that still fails keeps the pages
// already loaded (an empty list when none was).
export async function loadServerList(fetchPage: (page: number) => Promise<ServerPage>, wait = (ms: number) => new Promise((r) => setTimeout(r, ms))): Promise<unknown[]> {
  const raw: unknown[] = [];
  for (let page = 1, total = 1; page <= total; page++) {
    let got: ServerPage | null = null;
    for (let attempt = 1; attempt <= SERVER_PAGE_ATTEMPTS && !got; attempt++) {
      try {
        got = await fetchPage(page);
      } catch (error) {
        if (attempt < SERVER_PAGE_ATTEMPTS) await wait(SERVER_RETRY_MS);
        else console.warn('[Kestrova] Server list page failed; using the pages loaded:', page, error);
      }
    }
    if (!got) break;
    raw.push(...got.data);
    total = got.totalPages;
  }
  return raw;
}

function onceEach<T>(load: (expansion: string) => Promise<T>, keep: (value: T) => boolean) {
  const kept = new Map<string, Promise<T>>();
  const get = (expansion: string): Promise<T> => {
    let pending = kept.get(expansion);
    if (!pending) {
      pending = load(expansion);
      kept.set(expansion, pending);
      pending.then(
        (v) => !keep(v) && kept.get(expansion) === pending && kept.delete(expansion),
        () => kept.get(expansion) === pending && kept.delete(expansion),
      );
    }
    return pending;
  };
  return Object.assign(get, { forget: () => kept.clear() });
}

export const categoriesOf = onceEach<CategoryOption[]>((expansion) => fetchCategories(expansion), () => true);
// The server list is the same for every expansion; an empty answer (all pages failed) is asked again later.
export const serverListOf = onceEach<unknown[]>(() => loadServerList(fetchServerPage), (list) => list.length > 0);
