// The page's texts: the table's translation, else the English text; placeholders filled either way.
import { useCallback } from 'react';
import { translator } from '../../engine/install/types';
import { useTranslation } from '../../i18n/TranslationProvider';

export type Tr = (key: string | null, english: string, vars?: Record<string, unknown>) => string;

export function useTr(): { tr: Tr; t: (key: string, params?: Record<string, unknown>) => string } {
  const { t } = useTranslation();
  const tr = useCallback<Tr>((key, english, vars) => translator(t as (k: string, v?: Record<string, unknown>) => string)(key, english, vars), [t]);
  return { tr, t: t as (key: string, params?: Record<string, unknown>) => string };
}
