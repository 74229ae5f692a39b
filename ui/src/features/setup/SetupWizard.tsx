import { useEffect, useId, useState, useSyncExternalStore } from 'react';
import { siteLink } from '../../app/siteLinks';
import { AppSelect } from '../../components/AppSelect';
import { nativeBridge } from '../../bridge/facade';
import { useTranslation } from '../../i18n/TranslationProvider';
import { openExternalLink } from '../../shell/openExternalLink';
import { progressLabelKey, SetupWizardController, type WizardDeps } from './SetupWizardController';
import './setupWizard.css';

type BridgeDeps = Omit<WizardDeps, 'onFinished'>;

const bridgeDeps = (): BridgeDeps => ({
  getSetupContext: () => nativeBridge.getSetupContext(),
  onSetupInstallProgress: (handler) => nativeBridge.onSetupInstallProgress(handler),
  setAppLanguage: (locale) => nativeBridge.setAppLanguage(locale),
  finishSetup: (installDir) => nativeBridge.finishSetup(installDir),
});

function openLegal(path: string) {
  openExternalLink(siteLink(path)).catch((error: unknown) => console.error('[Kestrova] Could not open link:', error));
}

export function SetupWizard({ onFinished, deps }: { onFinished: () => void; deps?: BridgeDeps }) {
  const { t, locale, changeLanguage, availableLanguages } = useTranslation();
  const [controller] = useState(
    () => new SetupWizardController({ ...(deps ?? bridgeDeps()), onFinished: () => onFinished() }),
  );
  const state = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const termsId = useId();
  const titleId = useId();

  useEffect(() => controller.mount(), [controller]);

  const { step } = state;
  const classes = ['setup-wizard', `setup-wizard-step-${step}`, step > 0 ? 'setup-wizard-no-art' : ''].filter(Boolean).join(' ');

  return (
    <div className={classes} data-testid="setup-wizard">
      <div className="setup-wizard-body">
        {step === 0 && (
          <div className="setup-wizard-hero">
            <p className="setup-wizard-eyebrow">{t('installer.heroEyebrow')}</p>
            <h1 className="setup-wizard-title">{t('installer.heroTitle')}</h1>
            <p className="setup-wizard-text">{t('installer.heroBody')}</p>
          </div>
        )}
        {step === 1 && (
          <div className="setup-wizard-ready">
            <p className="setup-wizard-eyebrow">{t('installer.heroEyebrow')}</p>
            <h1 className="setup-wizard-title">{t('installer.readyTitle')}</h1>
            <p className="setup-wizard-text">{t('installer.readyBody')}</p>
            {(state.error || state.errorKey) && (
              <p className="setup-wizard-error" role="alert">
                {state.error || t(state.errorKey!)}
              </p>
            )}
          </div>
        )}
        {step === 2 && (
          <div className="setup-wizard-progress">
            <p className="setup-wizard-eyebrow">{t('installer.installing')}</p>
            <h1 className="setup-wizard-title" id={titleId}>
              {t('installer.installingTitle')}
            </h1>
            <p className="setup-wizard-step-label">{t(progressLabelKey(state.stepName))}</p>
            <div
              className="setup-wizard-bar"
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={state.percent}
              aria-labelledby={titleId}
            >
              <div className="setup-wizard-bar-fill" style={{ width: `${state.percent}%` }} />
            </div>
            <p className="setup-wizard-percent">{state.percent}%</p>
          </div>
        )}
        {step === 0 && <div className="setup-wizard-art" style={{ backgroundImage: 'url(public/bg-02.svg)' }} />}
      </div>

      {step < 2 && (
        <div className="setup-wizard-footer">
          {step === 0 ? (
            <AppSelect
              className="setup-wizard-lang"
              inputId="setup-wizard-lang"
              aria-label={t('translations.selectLanguage')}
              options={availableLanguages}
              value={availableLanguages.find((language) => language.value === locale) ?? null}
              onChange={(language) => language && changeLanguage(language.value)}
            />
          ) : (
            <div className="setup-wizard-terms">
              <input
                id={termsId}
                className="form-check-input"
                type="checkbox"
                checked={state.accepted}
                disabled={state.busy}
                onChange={(e) => controller.setAccepted(e.target.checked)}
              />{' '}
              <label htmlFor={termsId}>{t('installer.acceptPrefix')}</label>{' '}
              <button type="button" className="setup-wizard-link" onClick={() => openLegal('/terms')}>
                {t('installer.termsOfUse')}
              </button>{' '}
              {t('installer.acceptAnd')}{' '}
              <button type="button" className="setup-wizard-link" onClick={() => openLegal('/privacy-policy')}>
                {t('installer.privacyPolicy')}
              </button>{' '}
              {t('installer.acceptAge')}
            </div>
          )}
          <button
            type="button"
            className="setup-wizard-next"
            data-testid="setup-wizard-next"
            disabled={!controller.canGoNext()}
            onClick={() => void controller.next(locale)}
          >
            {step === 0 ? t('installer.continue') : t('installer.next')}
          </button>
        </div>
      )}
    </div>
  );
}
