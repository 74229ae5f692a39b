import { useRef, useState } from 'react';
import { useMenuLayer } from '../../../components/useLayer';
import { useTranslation } from '../../../i18n/TranslationProvider';

export interface ServerMenuActions {
  onEdit: () => void;
  onOpenDirectory: () => void;
  // Only for default clients.
  onModifications?: () => void;
  onSessions?: () => void;
  // Only once the addon page reported folders.
  onManageFolders?: () => void;
}

export function ServerMenu(actions: ServerMenuActions) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);

  useMenuLayer(open, { onClose: () => setOpen(false), ref });

  const item = (label: string, icon: string, run: (() => void) | undefined) =>
    run && (
      <button
        type="button"
        className="dropdown-item"
        onClick={() => {
          setOpen(false);
          run();
        }}
      >
        <i className={`bi ${icon} me-2`} />
        {label}
      </button>
    );

  return (
    <div className="server-menu" ref={ref}>
      <button
        type="button"
        className="btn btn-outline-light"
        aria-label={t('serverPage.serverMenu')}
        aria-expanded={open}
        data-testid="server-page-menu"
        onClick={() => setOpen(!open)}
      >
        <i className="bi bi-three-dots-vertical" />
      </button>
      {open && (
        <div className="dropdown-menu dropdown-menu-end show">
          {item(t('serverPage.editServerInstance'), 'bi-pencil', actions.onEdit)}
          {item(t('serverPage.openGameDirectory'), 'bi-folder2-open', actions.onOpenDirectory)}
          {item(t('serverPage.gameModifications'), 'bi-sliders', actions.onModifications)}
          {item(t('serverPage.gameplaySessions'), 'bi-bar-chart', actions.onSessions)}
          {item(t('serverPage.manageAddonFolders'), 'bi-folder', actions.onManageFolders)}
        </div>
      )}
    </div>
  );
}
