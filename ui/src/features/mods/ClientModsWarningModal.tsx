import { Modal } from '../../components/Modal';
import { useTranslation } from '../../i18n/TranslationProvider';

export default function ClientModsWarningModal({ show, onClose }: { show: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <Modal
      show={show}
      onClose={onClose}
      title={t('modals.clientModsWarning.title')}
      footer={
        <button type="button" className="btn btn-primary" onClick={onClose}>
          {t('modals.permissionError.understand')}
        </button>
      }
    >
      <p>{t('modals.clientModsWarning.message1')}</p>
      <p className="mb-0">{t('modals.clientModsWarning.message2')}</p>
    </Modal>
  );
}
