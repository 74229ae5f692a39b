import { useEffect, useState } from 'react';
import { Navigate } from 'react-router-dom';
import type { AppUser } from '../features/account/user';
import { loadUserServers, type ServerEntry } from '../features/servers/serverList';
import { useTranslation } from '../i18n/TranslationProvider';

export const STARTUP_PAGE_KEY = 'defaultStartupPage';

export async function resolveDefaultRoute(
  user: AppUser | null,
  storage: Pick<Storage, 'getItem' | 'setItem'>,
  loadServers: (user: AppUser) => Promise<ServerEntry[]> = loadUserServers,
): Promise<string> {
  if (!user) return '/login';
  try {
    const raw = storage.getItem(STARTUP_PAGE_KEY);
    if (raw === null) return '/servers';
    let saved: unknown;
    try {
      saved = JSON.parse(raw);
    } catch {
      return '/servers';
    }
    const value = (saved as { value?: unknown } | null)?.value;
    if (value === 'servers') return '/servers';
    if (typeof value === 'string' && value.startsWith('server-')) {
      const id = value.slice('server-'.length);
      if (user.id === undefined || user.id === null || user.id === '') return '/servers';
      let servers: ServerEntry[];
      try {
        servers = await loadServers(user);
      } catch (error) {
        console.error('Error validating default server:', error);
        return '/servers';
      }
      const found = servers.some((s, index) => String(s.s_id ?? index) === id);
      if (found) return `/server/${id}`;
      console.warn(`Default server ${id} not found, falling back to servers page`);
      storage.setItem(STARTUP_PAGE_KEY, JSON.stringify({ value: 'servers', label: 'Servers Page' }));
      return '/servers';
    }
    return '/servers';
  } catch (error) {
    console.error('Error determining default route:', error);
    return '/servers';
  }
}

export function DefaultRoute({ user }: { user: AppUser | null }) {
  const { t } = useTranslation();
  const [target, setTarget] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void resolveDefaultRoute(user, window.localStorage).then((t) => live && setTarget(t));
    return () => {
      live = false;
    };
  }, [user]);
  if (target === null) {
    return (
      <div className="centered-spinner">
        <div className="spinner-border" role="status">
          <span className="visually-hidden">{t('common.loading')}</span>
        </div>
      </div>
    );
  }
  return <Navigate to={target} replace />;
}
