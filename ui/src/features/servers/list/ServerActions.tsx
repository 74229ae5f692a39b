import { useTranslation } from '../../../i18n/TranslationProvider';

export interface ServerActionHandlers {
  onTogglePin: () => void;
  onEdit: () => void;
  onDelete: () => void;
}

// The three actions of a card, in its menu and in its context menu.
export function ServerActions({ pinned, onTogglePin, onEdit, onDelete }: ServerActionHandlers & { pinned: boolean }) {
  const { t } = useTranslation();
  return (
    <>
      <button type="button" className="dropdown-item" onClick={onTogglePin}>
        <i className={`bi ${pinned ? 'bi-pin-angle' : 'bi-pin-angle-fill'} me-2`} />
        {pinned ? t('servers.unpinServer') : t('servers.pinServer')}
      </button>
      <button type="button" className="dropdown-item" onClick={onEdit}>
        <i className="bi bi-pencil me-2" />
        {t('servers.editServer')}
      </button>
      <button type="button" className="dropdown-item text-danger" onClick={onDelete}>
        <i className="bi bi-trash me-2" />
        {t('servers.deleteServer')}
      </button>
    </>
  );
}
