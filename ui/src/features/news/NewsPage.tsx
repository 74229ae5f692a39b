import { PlaceholderPage } from '../../components/PlaceholderPage';
import { useTranslation } from '../../i18n/TranslationProvider';
import type { AppUser } from '../account/user';

export function NewsPage(_props: { user: AppUser }) {
  const { t } = useTranslation();
  return <PlaceholderPage title={t('news.title')} testId="news-page" />;
}
