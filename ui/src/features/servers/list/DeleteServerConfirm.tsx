import { Modal } from '../../../components/Modal';
import { useTranslation } from '../../../i18n/TranslationProvider';

export function DeleteServerConfirm({ show, onCancel, onConfirm }: { show: boolean; onCancel: () => void; onConfirm: () => void }) {
  const { t } = useTranslation();
  return (
    <Modal
      show={show}
      size="sm"
      title={t('servers.deleteConfirmTitle')}
      onClose={onCancel}
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onCancel}>
            {t('common.cancel')}
          </button>
          <button type="button" className="btn btn-danger" data-testid="confirm-delete-server" onClick={onConfirm}>
            {t('modals.editServer.yesDelete')}
          </button>
        </>
      }
    >
      <p className="mb-0">{t('modals.editServer.deleteMessage')}</p>
    </Modal>
  );
}
