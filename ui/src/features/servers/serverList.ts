import type { AppUser } from '../account/user';
import { serversStore } from './store/appServersStore';
import type { ServerRecord } from './store/serverRecord';

export type ServerEntry = ServerRecord;

export function loadUserServers(user: AppUser): Promise<ServerEntry[]> {
  return serversStore().loadServers(user);
}
