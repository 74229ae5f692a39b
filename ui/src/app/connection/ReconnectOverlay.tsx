import { useTranslation } from '../../i18n/TranslationProvider';
import { useConnection } from './ConnectionProvider';

export function ReconnectOverlay() {
  const { t } = useTranslation();
  const { isConnected, isReconnecting, reconnectAttempts } = useConnection();
  if (isConnected && !isReconnecting) return null;
  return (
    <div className="reconnection-loader" role="alert" aria-live="assertive" id="reconnect-overlay">
      <div className="spinner-border mb-3" role="status">
        <span className="visually-hidden">{t('common.loading')}</span>
      </div>
      <h4>{t('connection.reconnecting')}</h4>
      <p className="text-secondary">{t('connection.offlineHint')}</p>
      {reconnectAttempts > 0 && (
        <p className="text-secondary">
          {t('connection.attempt')} {reconnectAttempts}...
        </p>
      )}
    </div>
  );
}
