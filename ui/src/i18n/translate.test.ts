import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import { LANGUAGES, type LanguageCode } from './languages';
import { stringTables } from './stringTables';
import bg from './strings/bg';
import de from './strings/de';
import en from './strings/en';
import es from './strings/es';
import fr from './strings/fr';
import pl from './strings/pl';
import pt from './strings/pt';
import ru from './strings/ru';
import tr from './strings/tr';
import zhCn from './strings/zh-cn';
import {
  availableLanguages,
  initialLanguage,
  loadPersistedLanguage,
  placeholdersOf,
  preloadLanguage,
  translate,
  translateWith,
} from './translate';
import type { StringTree } from './types';

const UiStrings: Record<LanguageCode, StringTree> = { en, bg, es, pt, de, fr, ru, 'zh-cn': zhCn, tr, pl };

const fixture: Record<string, StringTree> = {
  en: {
    login: { signUp: 'Sign Up', onlyEnglish: 'English only' },
    modals: { downloads: { secondsRemaining: '{{seconds}}s remaining', pair: '{{a}} of {{b}}' } },
  },
  es: { login: { signUp: 'Regístrate' }, modals: { downloads: { secondsRemaining: 'Quedan {{seconds}} s' } } },
};

describe('t', () => {
  it.each<[string, string, Record<string, unknown> | undefined, string]>([
    ['es', 'login.signUp', undefined, 'Regístrate'],
    ['es', 'login.onlyEnglish', undefined, 'English only'],
    ['es', 'login.nothing', undefined, 'login.nothing'],
    ['en', 'login', undefined, 'login'],
    ['en', 'login.signUp.deeper', undefined, 'login.signUp.deeper'],
    ['es', 'modals.downloads.secondsRemaining', { seconds: 5 }, 'Quedan 5 s'],
    ['en', 'modals.downloads.secondsRemaining', {}, '{{seconds}}s remaining'],
    ['en', 'modals.downloads.pair', { a: 0 }, '0 of {{b}}'],
    ['en', 'modals.downloads.pair', { a: 1, b: undefined }, '1 of {{b}}'],
    ['en', 'toString', undefined, 'toString'],
  ])('%s %s %j → %s', (locale, key, params, expected) => {
    expect(translateWith(fixture, locale, key, params)).toBe(expected);
  });

  it('reads the real tables once loaded, English until then', async () => {
    expect(translate('en', 'connection.attempt')).toBe('Attempt');
    expect(translate('tr', 'topbar.minimize')).toBe('Minimize');
    expect(await preloadLanguage('tr')).toBe(true);
    expect(translate('tr', 'topbar.minimize')).toBe('Simge durumuna küçült');
  });

  it('loads every language from its own chunk', async () => {
    for (const { code } of LANGUAGES) {
      await stringTables.load(code);
      expect(stringTables.loaded[code], code).toBe(UiStrings[code]);
    }
  });
});

function leaves(tree: StringTree, prefix = ''): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${k}` : k;
    if (typeof v === 'string') out.set(key, v);
    else for (const [kk, vv] of leaves(v, key)) out.set(kk, vv);
  }
  return out;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'generated' || name === 'strings' ? [] : sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

describe('string tables', () => {
  const english = leaves(UiStrings.en);

  it.each(Object.keys(UiStrings).filter((c) => c !== 'en'))('%s uses the English placeholders and only English keys', (code) => {
    for (const [key, text] of leaves(UiStrings[code as keyof typeof UiStrings])) {
      expect(english.has(key), `${code}: ${key} is not an English key`).toBe(true);
      expect(placeholdersOf(text), `${code}: ${key}`).toEqual(placeholdersOf(english.get(key)!));
    }
  });

  it.each(Object.keys(UiStrings).filter((c) => c !== 'en'))('%s translates every English key', (code) => {
    const own = leaves(UiStrings[code as keyof typeof UiStrings]);
    expect([...english.keys()].filter((key) => !own.has(key))).toEqual([]);
  });

  it.each(Object.keys(UiStrings).filter((c) => c !== 'en'))('%s is a translation, not an English copy', (code) => {
    const own = leaves(UiStrings[code as keyof typeof UiStrings]);
    const copies = [...own].filter(([k, v]) => v === english.get(k) && /[a-z]{4}/i.test(v) && !/Kestrova|Discord|Addons|Downloads/.test(v));
    expect(copies.length / own.size).toBeLessThan(0.05);
  });

  it('holds every literal key the code uses', () => {
    const used = new Set<string>();
    for (const file of sourceFiles(join(__dirname, '..'))) {
      const text = readFileSync(file, 'utf8');
      for (const m of text.matchAll(/\bt\(\s*'([^']+)'/g)) used.add(m[1]!);
    }
    expect(used.size).toBeGreaterThan(0);
    const missing = [...used].filter((k) => !english.has(k));
    expect(missing).toEqual([]);
  });

  it.each(LANGUAGES.map((l) => [l.code, l.ownName] as const))('%s is named as its own table names it', (code, ownName) => {
    expect((UiStrings[code].languages as StringTree)[code]).toBe(ownName);
  });

  it('lists the ten languages by their own names', () => {
    expect(availableLanguages().map((l) => `${l.value}:${l.label}:${l.flagCode}`)).toEqual([
      'en:English:gb',
      'bg:Български:bg',
      'es:Español:es',
      'pt:Português:br',
      'de:Deutsch:de',
      'fr:Français:fr',
      'ru:Русский:ru',
      'zh-cn:简体中文:cn',
      'tr:Türkçe:tr',
      'pl:Polski:pl',
    ]);
  });
});

function storage(initial: Record<string, string> = {}, failing = false) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => {
      if (failing) throw new Error('denied');
      return data.get(k) ?? null;
    },
    setItem: (k: string, v: string) => {
      if (failing) throw new Error('denied');
      data.set(k, v);
    },
  };
}

describe('start language', () => {
  it.each<[string, Record<string, string>, boolean, string]>([
    ['stored code', { appLanguage: 'pl' }, false, 'pl'],
    ['unknown stored code', { appLanguage: 'xx' }, false, 'en'],
    ['nothing stored', {}, false, 'en'],
    ['storage failing', {}, true, 'en'],
  ])('initial: %s', (_name, data, failing, expected) => {
    expect(initialLanguage(storage(data, failing))).toBe(expected);
  });

  it.each<[string, Record<string, string>, () => Promise<unknown>, string, string | undefined]>([
    ['native wins and is copied', { appLanguage: 'de' }, async () => 'fr', 'fr', 'fr'],
    ['no native language', { appLanguage: 'de' }, async () => null, 'de', 'de'],
    ['unknown native language', { appLanguage: 'xx' }, async () => 'xx', 'en', 'xx'],
    ['native call fails', { appLanguage: 'ru' }, async () => Promise.reject({ code: 'NOT_IMPLEMENTED', message: 'x' }), 'ru', 'ru'],
  ])('persisted: %s', async (_name, data, native, expected, stored) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const s = storage(data);
    expect(await loadPersistedLanguage(native, s)).toBe(expected);
    expect(s.data.get('appLanguage')).toBe(stored);
    vi.restoreAllMocks();
  });
});
