import { isLanguageCode, LANGUAGES, type LanguageCode } from './languages';
import { stringTables } from './stringTables';
import type { StringTree } from './types';

export type TranslateParams = Record<string, unknown>;

export const LANGUAGE_STORAGE_KEY = 'appLanguage';

function lookup(table: StringTree, key: string): string | undefined {
  let node: string | StringTree | undefined = table;
  for (const part of key.split('.')) {
    if (typeof node !== 'object' || node === null || !Object.prototype.hasOwnProperty.call(node, part)) return undefined;
    node = node[part];
  }
  return typeof node === 'string' ? node : undefined;
}

export function interpolate(text: string, params?: TranslateParams | null): string {
  if (!params || Object.keys(params).length === 0) return text;
  return text.replace(/\{\{(\w+)\}\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) && params[name] !== undefined ? String(params[name]) : whole,
  );
}

export function translateWith(
  tables: Record<string, StringTree>,
  locale: string,
  key: string,
  params?: TranslateParams | null,
): string {
  const own = tables[locale];
  const english = tables['en'];
  const text = (own ? lookup(own, key) : undefined) ?? (locale !== 'en' && english ? lookup(english, key) : undefined);
  return text === undefined ? key : interpolate(text, params);
}

// A language whose table is not loaded yet reads as English.
export function translate(locale: LanguageCode, key: string, params?: TranslateParams | null): string {
  return translateWith(stringTables.loaded, locale, key, params);
}

export function placeholdersOf(text: string): string[] {
  return [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]!).sort();
}

export function availableLanguages(): Array<{ value: LanguageCode; label: string; flagCode: string }> {
  return LANGUAGES.map((l) => ({
    value: l.code,
    label: l.ownName,
    flagCode: l.flagCode,
  }));
}

export function initialLanguage(storage: Pick<Storage, 'getItem'> | undefined = safeLocalStorage()): LanguageCode {
  try {
    const stored = storage?.getItem(LANGUAGE_STORAGE_KEY);
    return isLanguageCode(stored) ? stored : 'en';
  } catch {
    return 'en';
  }
}

export function safeLocalStorage(): Storage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

// Before the first render: the native setting wins over the page's own copy.
export async function loadPersistedLanguage(
  getAppLanguage: () => Promise<unknown>,
  storage: Pick<Storage, 'getItem' | 'setItem'> | undefined = safeLocalStorage(),
): Promise<LanguageCode> {
  try {
    const native = await getAppLanguage();
    if (isLanguageCode(native)) {
      try {
        storage?.setItem(LANGUAGE_STORAGE_KEY, native);
      } catch {
        // The page copy is only a cache of the native value.
      }
      return native;
    }
  } catch (error) {
    console.warn('[Kestrova] Could not load persisted language:', error);
  }
  return initialLanguage(storage);
}

// Loads a language's table before it is shown, so nothing appears in English first. False when the
// table could not be loaded; the language then reads as English.
export async function preloadLanguage(code: LanguageCode): Promise<boolean> {
  try {
    await stringTables.load(code);
    return true;
  } catch (error) {
    console.warn(`[Kestrova] Could not load the ${code} strings:`, error);
    return false;
  }
}
