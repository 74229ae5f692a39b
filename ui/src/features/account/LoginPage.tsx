import { useState } from 'react';
import { PlaceholderPage } from '../../components/PlaceholderPage';
import { LanguageModal } from '../../i18n/LanguageModal';
import { useTranslation } from '../../i18n/TranslationProvider';
import type { AppUser } from './user';

export function LoginPage(_props: { onLogin: (user: AppUser) => void }) {
  const { t } = useTranslation();
  const [showLanguage, setShowLanguage] = useState(false);
  return (
    <div>
      <PlaceholderPage title={t('login.title')} testId="login-page" />
      <div className="px-4">
        <button id="language-button" type="button" className="btn btn-secondary" onClick={() => setShowLanguage(true)}>
          <i className="bi bi-translate me-2" />
          {t('topbar.changeLanguage')}
        </button>
      </div>
      <LanguageModal show={showLanguage} onClose={() => setShowLanguage(false)} />
    </div>
  );
}
