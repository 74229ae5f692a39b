import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import { nativeBridge } from '../bridge/facade';
import { isLanguageCode, type LanguageCode } from './languages';
import {
  availableLanguages,
  initialLanguage,
  LANGUAGE_STORAGE_KEY,
  safeLocalStorage,
  translate,
  type TranslateParams,
} from './translate';

export interface TranslationContextValue {
  locale: LanguageCode;
  changeLanguage: (code: string) => void;
  t: (key: string, params?: TranslateParams | null) => string;
  availableLanguages: ReturnType<typeof availableLanguages>;
}

const TranslationContext = createContext<TranslationContextValue | null>(null);

export function TranslationProvider({ children, initial }: { children: ReactNode; initial?: LanguageCode }) {
  const [locale, setLocale] = useState<LanguageCode>(() => initial ?? initialLanguage());

  const changeLanguage = useCallback((code: string) => {
    if (!isLanguageCode(code)) return;
    setLocale(code);
    try {
      safeLocalStorage()?.setItem(LANGUAGE_STORAGE_KEY, code);
    } catch (error) {
      console.error('Error saving language preference:', error);
    }
    Promise.resolve()
      .then(() => nativeBridge.setAppLanguage(code))
      .catch((error: unknown) => {
        console.warn('[Kestrova] Could not persist language:', error);
      });
    try {
      window.dispatchEvent(new CustomEvent('languageChanged', { detail: { locale: code } }));
    } catch (error) {
      console.error('Error saving language preference:', error);
    }
  }, []);

  const t = useCallback((key: string, params?: TranslateParams | null) => translate(locale, key, params), [locale]);
  const languages = useMemo(() => availableLanguages(), []);
  const value = useMemo(
    () => ({ locale, changeLanguage, t, availableLanguages: languages }),
    [locale, changeLanguage, t, languages],
  );
  return <TranslationContext.Provider value={value}>{children}</TranslationContext.Provider>;
}

export function useTranslation(): TranslationContextValue {
  const value = useContext(TranslationContext);
  if (!value) throw new Error('useTranslation must be used within TranslationProvider');
  return value;
}
