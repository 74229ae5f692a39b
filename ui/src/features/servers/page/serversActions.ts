// What the servers page does to the store and the pinned list, free of React.
import type { PinnedServer } from '../store/pinnedServers';
import { reconcilePinnedServers } from '../store/pinnedServers';
import type { ServerRecord } from '../store/serverRecord';
import type { ServersStore } from '../store/serversStore';
import { togglePin, type PinToggle } from './pinToggle';

type PageUser = { id?: unknown; isGuest?: unknown } | null | undefined;

export interface ServersPageDeps {
  store: Pick<ServersStore, 'loadServers' | 'deleteServer' | 'replaceServers'>;
  readPins(user: PageUser): PinnedServer[];
  // Answers whether the list was stored (a stored list that does not parse is left alone).
  writePins(user: PageUser, list: PinnedServer[]): boolean;
  // Tells the sidebar to read the pinned list again.
  pinsChanged(): void;
}

export async function loadServersWithPins(deps: ServersPageDeps, user: PageUser): Promise<ServerRecord[]> {
  const pinned = deps.readPins(user);
  const servers = await deps.store.loadServers(user);
  deps.writePins(user, reconcilePinnedServers(pinned, servers));
  return servers;
}

export function toggleServerPin(deps: ServersPageDeps, user: PageUser, server: ServerRecord, index: number): PinToggle['kind'] | 'notStored' {
  const result = togglePin(deps.readPins(user), server, index);
  if (result.kind === 'full') return result.kind;
  if (!deps.writePins(user, result.list)) return 'notStored';
  deps.pinsChanged();
  return result.kind;
}

export class ServerNotDeletable extends Error {}

export async function deleteServerWithPins(deps: ServersPageDeps, user: PageUser, server: ServerRecord): Promise<void> {
  if (!server.s_id || !user) throw new ServerNotDeletable('This server could not be deleted.');
  const remaining = await deps.store.deleteServer(user, server.s_id);
  const pinned = deps.readPins(user);
  if (pinned.length > 0) {
    deps.writePins(user, reconcilePinnedServers(pinned.filter((p) => p?.s_id !== server.s_id), remaining));
  }
  deps.pinsChanged();
}

// Saves the records in their new order. The pins follow only once the order is stored, so a
// failed save leaves them matching the order that is shown again.
export async function persistServerOrder(deps: ServersPageDeps, user: PageUser, ordered: readonly ServerRecord[]): Promise<ServerRecord[]> {
  const records = ordered.map((s, position) => ({ ...s, s_order: position }));
  const saved = await deps.store.replaceServers(user, records);
  const pinned = deps.readPins(user);
  if (pinned.length > 0) {
    deps.writePins(user, reconcilePinnedServers(pinned, records));
    deps.pinsChanged();
  }
  return saved;
}
