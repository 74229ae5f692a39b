import { useEffect, useRef, useState } from 'react';
import { AppConfig } from '../../bridge/appConfig';
import { LanguageModal } from '../../i18n/LanguageModal';
import { useTranslation } from '../../i18n/TranslationProvider';
import { openExternalLink } from '../../shell/openExternalLink';
import { signInDeps } from './accountDeps';
import { DesktopSignIn, type SignInDeps, type SignInState } from './desktopSignIn';
import type { AppUser } from './user';
import './login.css';

async function openSitePage(path: string) {
  try {
    const base = await AppConfig.getBackendUrl();
    await openExternalLink(`${base}${path}`);
  } catch (error) {
    console.error('Error opening external link:', error);
  }
}

// A suffix that is a word ("zu.") stands apart from the link; punctuation (".") sits against it.
function spacedSuffix(suffix: string): string {
  return /^[\p{L}\p{N}]/u.test(suffix) ? ` ${suffix}` : suffix;
}

export function LoginPage({ onLogin, deps }: { onLogin: (user: AppUser) => void; deps?: SignInDeps }) {
  const { t } = useTranslation();
  const [showLanguage, setShowLanguage] = useState(false);
  const [state, setState] = useState<SignInState>({ message: null, busy: false, waiting: false });
  const onLoginRef = useRef(onLogin);
  onLoginRef.current = onLogin;
  const flowRef = useRef<DesktopSignIn | null>(null);

  useEffect(() => {
    const flow = new DesktopSignIn(deps ?? signInDeps(), (user) => onLoginRef.current(user), setState);
    flowRef.current = flow;
    void flow.restoreStored();
    return () => flow.dispose();
  }, [deps]);

  const flow = () => flowRef.current;
  const { busy, waiting, message } = state;

  return (
    <div className="login-page" data-testid="login-page">
      <div className="login-panel">
        <img src="public/icon-shield.png" alt="" width={72} height={72} className="login-emblem" />
        <h1 className="login-title">{waiting ? t('login.waitingTitle') : t('login.chooseHow')}</h1>
        {waiting && <p className="login-waiting-body">{t('login.waitingBody')}</p>}
        {message && (
          <div className={`login-message ${message.kind === 'success' ? 'login-message-success' : 'login-message-error'}`} role="alert">
            {t(message.key)}
          </div>
        )}
        {waiting ? (
          <button type="button" className="btn btn-secondary login-choice" onClick={() => flow()?.cancelWaiting()}>
            <i className="bi bi-x-lg me-2" />
            {t('login.cancelWaiting')}
          </button>
        ) : (
          <>
            <div className="login-choices">
              <button type="button" className="btn btn-primary login-choice" disabled={busy} onClick={() => void flow()?.start('login')}>
                <img src="public/icon-shield-sm.png" alt="" width={22} height={22} className="me-2" />
                {t('login.loginWithKestrova')}
              </button>
              <button
                type="button"
                className="btn btn-secondary login-choice"
                disabled={busy}
                onClick={() => void flow()?.continueAsGuest(t('login.guestUser'))}
              >
                <i className="bi bi-person me-2" />
                {t('login.continueAsGuest')}
              </button>
            </div>
            <p className="login-signup">
              {t('login.notOnKestrova')}{' '}
              <button type="button" className="btn btn-link p-0 align-baseline" disabled={busy} onClick={() => void flow()?.start('signup')}>
                {t('login.signUp')}
              </button>
            </p>
          </>
        )}
        <p className="login-legal">
          {t('login.agreePrefix')}{' '}
          <button type="button" className="btn btn-link p-0 align-baseline" onClick={() => void openSitePage('/terms')}>
            {t('login.terms')}
          </button>{' '}
          {t('login.agreeAnd')}{' '}
          <button type="button" className="btn btn-link p-0 align-baseline" onClick={() => void openSitePage('/privacy-policy')}>
            {t('login.privacyPolicy')}
          </button>
          {spacedSuffix(t('login.agreeSuffix'))}
        </p>
      </div>
      <button
        id="language-button"
        type="button"
        className="btn btn-secondary login-language-btn"
        title={t('translations.selectLanguage')}
        aria-label={t('translations.selectLanguage')}
        onClick={() => setShowLanguage(true)}
      >
        <i className="bi bi-translate" />
      </button>
      <LanguageModal show={showLanguage} onClose={() => setShowLanguage(false)} />
    </div>
  );
}
