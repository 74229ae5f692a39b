import type { CSSProperties } from 'react';
import { useTranslation } from '../../i18n/TranslationProvider';
import { useAppUpdate } from '../updates/UpdateProvider';
import { updateEntryView } from './updateEntryView';

// Shown while an update is known: downloading, ready to restart into, restarting, failed, or one
// this copy takes from its source.
export function UpdateEntry({ expanded }: { expanded: boolean }) {
  const { t } = useTranslation();
  const { status, progress, version, install, retry } = useAppUpdate();
  const view = updateEntryView({ status, version }, t);
  if (!view) return null;
  const action = view.action === 'install' ? install : view.action === 'retry' ? retry : undefined;
  // Expanded, the notice's label is short; the whole notice shows on hover.
  const noticeOnHover = expanded && status === 'source' ? view.tooltip : undefined;
  return (
    <button
      type="button"
      className={`sidenav-item sidebar-update-link is-${status}${action ? '' : ' is-passive'}`}
      onClick={action}
      aria-label={expanded ? view.label : view.tooltip}
      title={noticeOnHover}
      data-tooltip={expanded ? undefined : view.tooltip}
      data-testid="sidebar-update-entry"
    >
      <span className="sidebar-update-icon" style={{ '--update-progress': String(progress ?? 0) } as CSSProperties}>
        <i className={`bi ${view.icon}`} aria-hidden="true" />
      </span>
      {expanded && <span className="sidenav-label">{view.label}</span>}
    </button>
  );
}
