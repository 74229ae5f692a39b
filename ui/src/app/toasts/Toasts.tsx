import { createContext, useContext } from 'react';
import { useTranslation } from '../../i18n/TranslationProvider';
import type { ToastOptions, ToastRecord, ToastType } from './useToasts';

const ICONS: Record<ToastType, { icon: string; color: string }> = {
  success: { icon: 'bi-check-circle-fill', color: '#28a745' },
  danger: { icon: 'bi-exclamation-circle-fill', color: '#f10040' },
  warning: { icon: 'bi-exclamation-triangle-fill', color: '#ff9e00' },
  info: { icon: 'bi-info-circle-fill', color: '#0f93ff' },
};

export function ToastContainer({ toasts, onRemove }: { toasts: ToastRecord[]; onRemove: (id: string) => void }) {
  const { t } = useTranslation();
  if (toasts.length === 0) return null;
  return (
    <div className="toast-stack">
      {toasts.map((toast) => (
        <div key={toast.id} className={`app-toast app-toast-${toast.type}`} role="alert">
          <i className={`bi ${ICONS[toast.type].icon}`} style={{ color: ICONS[toast.type].color }} />
          <span className="toast-message">{toast.message}</span>
          {toast.actionLabel && toast.onAction && (
            <button
              type="button"
              className="btn btn-sm btn-link"
              onClick={() => {
                try {
                  void Promise.resolve(toast.onAction?.()).catch(() => undefined);
                } catch {
                  // A failing action is not the toast's concern.
                }
              }}
            >
              {toast.actionLabel}
            </button>
          )}
          <button
            type="button"
            className="btn-close btn-close-white"
            aria-label={t('common.close')}
            onClick={() => (toast.dismiss ? toast.dismiss() : onRemove(toast.id))}
          />
        </div>
      ))}
    </div>
  );
}

export type ShowToast = (message: string, type?: unknown, options?: ToastOptions) => string;

export const ToastContext = createContext<ShowToast>(() => '');

export function useShowToast(): ShowToast {
  return useContext(ToastContext);
}
