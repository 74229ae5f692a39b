// The string tables the page can translate with. English ships in the page's own script; every other
// table is a chunk of its own, fetched the first time its language is chosen.
import en from './strings/en';
import type { LanguageCode } from './languages';
import type { StringTree } from './types';

export type TableLoader = () => Promise<{ default: StringTree }>;

export interface StringTables {
  // Every table loaded so far, by language code; English is always there.
  readonly loaded: Readonly<Record<string, StringTree>>;
  // Resolves once the language's table is loaded; concurrent calls share one fetch, a failed one can be retried.
  load(code: LanguageCode): Promise<void>;
}

export function createStringTables(english: StringTree, loaders: Partial<Record<LanguageCode, TableLoader>>): StringTables {
  const loaded: Record<string, StringTree> = { en: english };
  const pending = new Map<LanguageCode, Promise<void>>();
  return {
    loaded,
    load(code) {
      if (loaded[code]) return Promise.resolve();
      const loader = loaders[code];
      if (!loader) return Promise.reject(new Error(`No string table for ${code}`));
      let request = pending.get(code);
      if (!request) {
        request = loader()
          .then((module) => {
            loaded[code] = module.default;
          })
          .finally(() => pending.delete(code));
        pending.set(code, request);
      }
      return request;
    },
  };
}

export const stringTables = createStringTables(en, {
  bg: () => import('./strings/bg'),
  es: () => import('./strings/es'),
  pt: () => import('./strings/pt'),
  de: () => import('./strings/de'),
  fr: () => import('./strings/fr'),
  ru: () => import('./strings/ru'),
  'zh-cn': () => import('./strings/zh-cn'),
  tr: () => import('./strings/tr'),
  pl: () => import('./strings/pl'),
});
