import { PlaceholderPage } from '../../components/PlaceholderPage';
import { useTranslation } from '../../i18n/TranslationProvider';
import type { AppUser } from '../account/user';

export interface SettingsPageProps {
  user: AppUser;
  onLogout: () => void;
  onGuestLogin: () => void;
  initialTab?: string | null;
}

export function SettingsPage(_props: SettingsPageProps) {
  const { t } = useTranslation();
  return <PlaceholderPage title={t('settings.title')} testId="settings-page" />;
}
