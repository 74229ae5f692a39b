// Tells the user where an unreadable servers list was kept when an empty one replaced it.
import { useEffect, useRef } from 'react';
import { listenForSetAside } from '../features/servers/store/setAsideNotices';
import type { ShowToast } from './toasts/Toasts';

type Translate = (key: string, params?: Record<string, unknown>) => string;

// Long enough to read a path; the toast can be closed sooner.
const NOTICE_MS = 20000;

export function useServersFileNotice(t: Translate, showToast: ShowToast): void {
  const latest = useRef({ t, showToast });
  latest.current = { t, showToast };
  useEffect(
    () =>
      listenForSetAside((path) => {
        const { t: translate, showToast: show } = latest.current;
        show(translate('toasts.serversFileSetAside', { path }), 'warning', { duration: NOTICE_MS });
      }),
    [],
  );
}
