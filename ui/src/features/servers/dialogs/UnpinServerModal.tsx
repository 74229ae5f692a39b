import { Modal } from '../../../components/Modal';
import { useTranslation } from '../../../i18n/TranslationProvider';

export default function UnpinServerModal({ show, onClose, onConfirm }: { show: boolean; onClose: () => void; onConfirm: () => void; serverName?: string }) {
  const { t } = useTranslation();
  return (
    <Modal
      show={show}
      title={t('modals.unpinServer.title')}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="btn btn-primary" onClick={onConfirm}>
            {t('modals.unpinServer.continue')}
          </button>
        </>
      }
    >
      <p>{t('modals.unpinServer.message')}</p>
    </Modal>
  );
}
