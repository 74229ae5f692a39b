// Runs background addon updates for the signed-in user or the guest; the engine is loaded on
// demand so start-up stays small.
import { useEffect, useRef } from 'react';
import { getDownloadsController } from '../engine/downloads/DownloadsStore';
import type { AppUser } from '../features/account/user';
import { serversStore } from '../features/servers/store/appServersStore';
import type { ShowToast } from './toasts/Toasts';

type Translate = (key: string, params?: Record<string, unknown>) => string;

export function useSilentUpdates(user: AppUser | null, loading: boolean, t: Translate, showToast: ShowToast): void {
  const latest = useRef({ user, t, showToast });
  latest.current = { user, t, showToast };
  const key = loading || !user ? null : user.isGuest === true ? 'guest' : String(user.id ?? '');

  useEffect(() => {
    if (!key) return;
    let live = true;
    let stop: (() => void) | null = null;
    import('../engine/silent-updates')
      .then((engine) => {
        if (!live) return;
        engine.startSilentUpdates({
          getUser: () => latest.current.user,
          t: (k, p) => latest.current.t(k, p),
          showToastMessage: (message, type, options) => latest.current.showToast(message, type, options),
          getDownloadsContext: () => getDownloadsController(),
          loadServers: (u) => serversStore().loadServers(u as Parameters<ReturnType<typeof serversStore>['loadServers']>[0]),
        });
        stop = engine.stopSilentUpdates;
      })
      .catch((error: unknown) => console.error('[SilentUpdates] Could not start:', error));
    return () => {
      live = false;
      stop?.();
    };
  }, [key]);
}
