// Finds the route's server in the user's list; a lost network keeps the page waiting and the
// lookup runs again once the connection is back.
import { useEffect, useState } from 'react';
import { useConnection } from '../../../app/connection/ConnectionProvider';
import type { AppUser } from '../../account/user';
import { isNetworkFailure, resolveServer } from '../page/serverLookup';
import type { ServerRecord } from '../store/serverRecord';

const browserOnline = () => (typeof navigator === 'undefined' || typeof navigator.onLine !== 'boolean' ? true : navigator.onLine);

export function useServerLookup(
  loadServers: (user: AppUser | null) => Promise<ServerRecord[]>,
  user: AppUser | null,
  serverId: string | undefined,
  editCount: number,
): { server: ServerRecord | null; position: number; notFound: boolean } {
  const { isConnected } = useConnection();
  const [state, setState] = useState<{ key: string | undefined; server: ServerRecord | null; position: number; notFound: boolean }>({
    key: serverId,
    server: null,
    position: -1,
    notFound: false,
  });

  // Another route starts from nothing shown.
  if (state.key !== serverId) setState({ key: serverId, server: null, position: -1, notFound: false });

  useEffect(() => {
    if (!isConnected) return;
    let live = true;
    const show = (found: ServerRecord | null, position = -1) =>
      setState((prev) => {
        if (prev.key !== serverId) return prev;
        if (found) return { key: serverId, server: found, position, notFound: false };
        if (prev.server) return prev;
        console.error('Server not found for the given ID.');
        return { key: serverId, server: null, position: -1, notFound: true };
      });
    // The store refuses a missing user before it returns a promise.
    Promise.resolve()
      .then(() => loadServers(user))
      .then(
      (list) => {
        if (!live) return;
        const found = resolveServer(list, serverId);
        show(found, found ? list.indexOf(found) : -1);
      },
      (error: unknown) => {
        if (!live) return;
        console.error('Error fetching server data:', error);
        if (!isNetworkFailure(error, browserOnline())) show(null);
      },
    );
    return () => {
      live = false;
    };
  }, [loadServers, user, serverId, editCount, isConnected]);

  return { server: state.server, position: state.position, notFound: state.notFound };
}
