import type { ReactNode } from 'react';
import { useLocation } from 'react-router-dom';
import { ErrorBoundary } from '../components/ErrorBoundary';
import { SidebarLayout } from '../features/sidebar/SidebarLayout';
import type { AppUser } from '../features/account/user';
import { useTranslation } from '../i18n/TranslationProvider';

function PageError() {
  const { t } = useTranslation();
  return (
    <div className="placeholder-page page-error" role="alert" data-testid="page-error">
      <h2 className="h5">{t('app.pageFailed')}</h2>
      <p>{t('app.pageFailedHint')}</p>
    </div>
  );
}

// A page that fails shows an error beside the sidebar; the title bar, sidebar and other routes
// keep working, and going to another address clears it. Should the sidebar fail too, the error
// is shown alone.
export function PageBoundary({ user, children }: { user: AppUser | null; children: ReactNode }) {
  const { pathname } = useLocation();
  const fallback = (
    <ErrorBoundary fallback={<PageError />}>
      <SidebarLayout user={user}>
        <PageError />
      </SidebarLayout>
    </ErrorBoundary>
  );
  return (
    <ErrorBoundary resetKey={pathname} fallback={fallback}>
      {children}
    </ErrorBoundary>
  );
}
