import { useTranslation } from '../../../i18n/TranslationProvider';
import type { RealmlistWriteError } from './editServerModel';

export function RealmlistWriteErrorBox({ error }: { error: RealmlistWriteError }) {
  const { t } = useTranslation();
  const reason = error.messageKey ? t(error.messageKey) : (error.message ?? t('modals.editServer.unknownError'));
  return (
    <div className="alert alert-danger" role="alert">
      <strong className="d-block">{t('modals.editServer.realmlistWriteFailed')}</strong>
      {t('modals.editServer.realmlistWriteFailedDetail', { message: reason })}
    </div>
  );
}
