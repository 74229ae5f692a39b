// Pinning a server to the sidebar or taking it off, on a copy of the pinned list.
import { DEFAULT_IMAGE, type ServerRecord } from '../store/serverRecord';
import { MAX_PINNED_SERVERS, isServerPinned, serverKey, type PinnedServer } from '../store/pinnedServers';

export type PinToggle =
  | { kind: 'unpinned'; list: PinnedServer[] }
  | { kind: 'pinned'; list: PinnedServer[] }
  | { kind: 'full'; list: PinnedServer[] };

export function togglePin(pinned: readonly PinnedServer[], server: ServerRecord, index: number): PinToggle {
  if (isServerPinned([...pinned], server, index)) {
    // The same match that found the pin, so an old entry without an id goes as well.
    return { kind: 'unpinned', list: pinned.filter((entry) => !isServerPinned([entry], server, index)) };
  }
  if (pinned.length >= MAX_PINNED_SERVERS) return { kind: 'full', list: [...pinned] };
  const entry: PinnedServer = {
    index,
    s_id: serverKey(server, index),
    name: server.s_name || 'Unnamed Server',
    logo: server.s_image || DEFAULT_IMAGE,
  };
  return { kind: 'pinned', list: [...pinned, entry] };
}
