export const LANGUAGES = [
  { code: 'en', flagCode: 'gb', ownName: 'English' },
  { code: 'bg', flagCode: 'bg', ownName: 'Български' },
  { code: 'es', flagCode: 'es', ownName: 'Español' },
  { code: 'pt', flagCode: 'br', ownName: 'Português' },
  { code: 'de', flagCode: 'de', ownName: 'Deutsch' },
  { code: 'fr', flagCode: 'fr', ownName: 'Français' },
  { code: 'ru', flagCode: 'ru', ownName: 'Русский' },
  { code: 'zh-cn', flagCode: 'cn', ownName: '简体中文' },
  { code: 'tr', flagCode: 'tr', ownName: 'Türkçe' },
  { code: 'pl', flagCode: 'pl', ownName: 'Polski' },
] as const;

export type LanguageCode = (typeof LANGUAGES)[number]['code'];

export function isLanguageCode(value: unknown): value is LanguageCode {
  return typeof value === 'string' && LANGUAGES.some((l) => l.code === value);
}

// Flags are bundled with the page rather than fetched from a flag service.
export function flagUrl(flagCode: string): string {
  return `/public/flags/${flagCode}.svg`;
}
