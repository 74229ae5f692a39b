// The page's own toasts: the shared list, plus an expiry action that also runs when the user
// closes the toast, and never once its action button was used.
import { useCallback, useMemo, useRef } from 'react';
import { useToasts, type ToastOptions, type ToastRecord } from '../../app/toasts/useToasts';

export function usePageToasts(defaultDuration = 5000) {
  const base = useToasts(defaultDuration);
  const { removeToast } = base;
  const expiries = useRef(new Map<string, () => void>());

  const showToastMessage = useCallback(
    (message: string, type: unknown = 'info', options: ToastOptions = {}): string => {
      let settled = false;
      let id = '';
      const expire = () => {
        expiries.current.delete(id);
        if (settled) return;
        settled = true;
        try {
          void Promise.resolve(options.onExpire?.()).catch((error) => console.error('[Kestrova] Toast expiry action failed:', error));
        } catch (error) {
          console.error('[Kestrova] Toast expiry action failed:', error);
        }
      };
      const onAction = options.onAction
        ? () => {
            settled = true;
            expiries.current.delete(id);
            removeToast(id);
            return options.onAction!();
          }
        : null;
      id = base.showToastMessage(message, type, { ...options, onAction, onExpire: expire });
      expiries.current.set(id, expire);
      return id;
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [base.showToastMessage, removeToast],
  );

  const dismiss = useCallback(
    (id: string) => {
      expiries.current.get(id)?.();
      removeToast(id);
    },
    [removeToast],
  );

  const toasts = useMemo<ToastRecord[]>(() => base.toasts.map((t) => ({ ...t, dismiss: () => dismiss(t.id) })), [base.toasts, dismiss]);
  return { toasts, showToastMessage, removeToast: dismiss };
}
