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
import type { StringTree } from './types';

export const LANGUAGES = [
  { code: 'en', flagCode: 'gb' },
  { code: 'bg', flagCode: 'bg' },
  { code: 'es', flagCode: 'es' },
  { code: 'pt', flagCode: 'br' },
  { code: 'de', flagCode: 'de' },
  { code: 'fr', flagCode: 'fr' },
  { code: 'ru', flagCode: 'ru' },
  { code: 'zh-cn', flagCode: 'cn' },
  { code: 'tr', flagCode: 'tr' },
  { code: 'pl', flagCode: 'pl' },
] as const;

export type LanguageCode = (typeof LANGUAGES)[number]['code'];

export const UiStrings: Record<LanguageCode, StringTree> = {
  en,
  bg,
  es,
  pt,
  de,
  fr,
  ru,
  'zh-cn': zhCn,
  tr,
  pl,
};

export function isLanguageCode(value: unknown): value is LanguageCode {
  return typeof value === 'string' && LANGUAGES.some((l) => l.code === value);
}

// Flags are bundled with the page rather than fetched from a flag service.
export function flagUrl(flagCode: string): string {
  return `/public/flags/${flagCode}.svg`;
}
