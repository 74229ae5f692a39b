import { Modal } from '../../components/Modal';
import { useTranslation } from '../../i18n/TranslationProvider';

export default function DeleteModModal({ show, onClose, onConfirm, modName }: { show: boolean; onClose: () => void; onConfirm: () => void; modName: string }) {
  const { t } = useTranslation();
  return (
    <Modal
      show={show}
      onClose={onClose}
      title={t('modals.deleteMod.title')}
      size="sm"
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="btn btn-danger" onClick={onConfirm}>
            {t('common.delete')}
          </button>
        </>
      }
    >
      <p className="mb-0">{t('modals.deleteMod.message', { modTitle: modName })}</p>
    </Modal>
  );
}
