import { useTranslation } from '../i18n/TranslationProvider';

// Stands in for a page whose own work has not landed yet.
export function PlaceholderPage({ title, testId }: { title: string; testId: string }) {
  const { t } = useTranslation();
  return (
    <div className="placeholder-page" data-testid={testId}>
      <h2>{title}</h2>
      <p className="text-secondary">
        <i className="bi bi-cone-striped me-2" />
        {t('modals.applicationSettings.comingSoon')} — {t('modals.applicationSettings.comingSoonDescription')}
      </p>
    </div>
  );
}
