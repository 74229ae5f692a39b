import type { CSSProperties } from 'react';
import { useTranslation } from '../../i18n/TranslationProvider';
import { useAppUpdate } from '../updates/UpdateProvider';

const LABELS = {
  downloading: 'sidebarNav.updateDownloading',
  ready: 'sidebarNav.updateReady',
  installing: 'sidebarNav.updateInstalling',
  error: 'sidebarNav.updateFailed',
} as const;

// Shown while an update is known: downloading, ready to restart into, restarting, or failed.
export function UpdateEntry({ expanded }: { expanded: boolean }) {
  const { t } = useTranslation();
  const { status, progress, install, retry } = useAppUpdate();
  if (status === 'idle') return null;
  const label = t(LABELS[status]);
  const tooltip = status === 'ready' ? t('sidebarNav.updateAvailable') : label;
  const action = status === 'ready' ? install : status === 'error' ? retry : undefined;
  return (
    <button
      type="button"
      className={`sidenav-item sidebar-update-link is-${status}${action ? '' : ' is-passive'}`}
      onClick={action}
      aria-label={expanded ? label : tooltip}
      data-tooltip={expanded ? undefined : tooltip}
      data-testid="sidebar-update-entry"
    >
      <span className="sidebar-update-icon" style={{ '--update-progress': String(progress ?? 0) } as CSSProperties}>
        <i className="bi bi-bell" aria-hidden="true" />
      </span>
      {expanded && <span className="sidenav-label">{label}</span>}
    </button>
  );
}
