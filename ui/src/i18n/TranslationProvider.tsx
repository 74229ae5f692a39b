import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { nativeBridge } from '../bridge/facade';
import { isLanguageCode, type LanguageCode } from './languages';
import { stringTables } from './stringTables';
import {
  availableLanguages,
  initialLanguage,
  LANGUAGE_STORAGE_KEY,
  preloadLanguage,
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

function persistLanguage(code: LanguageCode): void {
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
}

export function TranslationProvider({ children, initial }: { children: ReactNode; initial?: LanguageCode }) {
  const [locale, setLocale] = useState<LanguageCode>(() => initial ?? initialLanguage());
  // Bumped when a table arrives after the first render, so the text is looked up again.
  const [tablesRevision, setTablesRevision] = useState(0);
  const latestRequest = useRef<LanguageCode | null>(null);

  useEffect(() => {
    if (stringTables.loaded[locale]) return;
    let live = true;
    void preloadLanguage(locale).then((ok) => live && ok && setTablesRevision((r) => r + 1));
    return () => {
      live = false;
    };
    // Only the language the provider started with can be missing; later ones are loaded before use.
  }, []);

  // The switch happens once the table is there; of several quick choices the last one wins.
  const changeLanguage = useCallback((code: string) => {
    if (!isLanguageCode(code)) return;
    latestRequest.current = code;
    void preloadLanguage(code).then((ok) => {
      if (!ok || latestRequest.current !== code) return;
      setLocale(code);
      persistLanguage(code);
    });
  }, []);

  const t = useCallback(
    (key: string, params?: TranslateParams | null) => translate(locale, key, params),
    [locale, tablesRevision],
  );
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
