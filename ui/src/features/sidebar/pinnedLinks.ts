// Pinned servers in the sidebar: their keys, their routes, and the list reconciled with the
// account's servers.
import { readPinnedServers, reconcilePinnedServers, writePinnedServers, type PinnedServer } from '../servers/store/pinnedServers';
import { sortForDisplay, type ServerRecord } from '../servers/store/serverRecord';

export const PINNED_EVENT = 'pinnedServersUpdated';

type PinUser = { id?: unknown; isGuest?: unknown } | null | undefined;
type KeyValueStore = Pick<Storage, 'getItem' | 'setItem'>;

const blank = (value: unknown) => value === undefined || value === null || String(value) === '';

export function pinKey(entry: PinnedServer): string {
  return blank(entry.s_id) ? `idx-${entry.index}` : String(entry.s_id);
}

// Same key as the unpin rule: its s_id, else its index.
export function withoutPin(list: PinnedServer[], entry: PinnedServer): PinnedServer[] {
  const key = blank(entry.s_id) ? null : String(entry.s_id);
  return list.filter((e) => (key !== null ? String(e.s_id ?? '') !== key : !(blank(e.s_id) && e.index === entry.index)));
}

export function pinnedRoute(entry: PinnedServer, servers: ServerRecord[]): string {
  let position = blank(entry.s_id) ? -1 : servers.findIndex((s) => s.s_id === entry.s_id);
  if (position < 0 && servers[entry.index]) position = entry.index;
  if (position >= 0) {
    const server = servers[position]!;
    return `/server/${blank(server.s_id) ? position : server.s_id}`;
  }
  return `/server/${blank(entry.s_id) ? entry.index : entry.s_id}`;
}

export function isRouteActive(pathname: string, route: string): boolean {
  return pathname === route || pathname.startsWith(`${route}/`);
}

export interface PinnedListResult {
  pinned: PinnedServer[];
  servers: ServerRecord[];
}

export async function loadPinnedList(
  user: PinUser,
  loadServers: () => Promise<ServerRecord[]>,
  storage: KeyValueStore = window.localStorage,
): Promise<PinnedListResult> {
  const stored = readPinnedServers(user, storage);
  const hasId = user && !blank(user.id);
  if (!hasId || (stored.length === 0 && storage.getItem(user.isGuest === true ? 'pinnedServers_guest' : 'pinnedServers') === null)) {
    return { pinned: stored, servers: [] };
  }
  let servers: ServerRecord[];
  try {
    servers = sortForDisplay(await loadServers());
  } catch (error) {
    console.error('Error loading servers for the sidebar:', error);
    return { pinned: stored, servers: [] };
  }
  // With no server left, every pin names a server that is gone.
  const pinned = reconcilePinnedServers(stored, servers);
  writePinnedServers(user, pinned, storage);
  return { pinned, servers };
}
