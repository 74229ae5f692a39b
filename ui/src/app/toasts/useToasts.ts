import { useCallback, useEffect, useRef, useState } from 'react';

export type ToastType = 'success' | 'danger' | 'warning' | 'info';

export interface ToastRecord {
  id: string;
  message: string;
  type: ToastType;
  actionLabel: string | null;
  onAction: (() => unknown) | null;
  duration: number;
  dismiss?: () => void;
}

export interface ToastOptions {
  duration?: number;
  actionLabel?: string | null;
  onAction?: (() => unknown) | null;
  onExpire?: () => unknown;
}

export function normalizeToastType(type: unknown): ToastType {
  if (typeof type !== 'string' || !type) return 'info';
  if (type.toLowerCase() === 'error') return 'danger';
  return (['success', 'danger', 'warning', 'info'] as const).find((k) => k === type) ?? 'info';
}

let sequence = 0;

// Time, a hyphen and a random number; the sequence keeps ids apart within one millisecond.
export function newToastId(): string {
  sequence = (sequence + 1) % Number.MAX_SAFE_INTEGER;
  return `${Date.now()}-${Math.floor(Math.random() * 1e9)}${sequence.toString(36)}`;
}

export function useToasts(defaultDuration = 5000) {
  const [toasts, setToasts] = useState<ToastRecord[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  const removeToast = useCallback((id: string) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.current.delete(id);
    setToasts((list) => list.filter((t) => t.id !== id));
  }, []);

  const showToastMessage = useCallback(
    (message: string, type: unknown = 'info', options: ToastOptions = {}) => {
      const id = newToastId();
      const duration = typeof options.duration === 'number' ? options.duration : defaultDuration;
      const action = options.onAction;
      // A used action (an Undo) ends the toast; its expiry no longer runs.
      const onAction = action
        ? () => {
            removeToast(id);
            return action();
          }
        : null;
      const record: ToastRecord = {
        id,
        message,
        type: normalizeToastType(type),
        actionLabel: options.actionLabel ?? null,
        onAction,
        duration,
      };
      setToasts((list) => [...list, record]);
      timers.current.set(
        id,
        setTimeout(() => {
          try {
            options.onExpire?.();
          } catch {
            // An expiry callback never keeps the toast.
          }
          removeToast(id);
        }, duration),
      );
      return id;
    },
    [defaultDuration, removeToast],
  );

  useEffect(() => {
    const map = timers.current;
    return () => {
      for (const timer of map.values()) clearTimeout(timer);
      map.clear();
    };
  }, []);

  return { toasts, showToastMessage, removeToast };
}
