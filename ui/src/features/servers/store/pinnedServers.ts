// The servers pinned to the sidebar, kept in the web view's local storage per kind of user.
import { DEFAULT_IMAGE, type ServerRecord } from './serverRecord';

export interface PinnedServer {
  index: number;
  s_id: string;
  name: string;
  logo: string;
}

export const MAX_PINNED_SERVERS = 5;
type PinUser = { id?: unknown; isGuest?: unknown } | null | undefined;
type KeyValueStore = Pick<Storage, 'getItem' | 'setItem'>;

const storageKey = (user: NonNullable<PinUser>) => (user.isGuest === true ? 'pinnedServers_guest' : 'pinnedServers');
const defaultStorage = (): KeyValueStore => window.localStorage;

export function readPinnedServers(user: PinUser, storage: KeyValueStore = defaultStorage()): PinnedServer[] {
  if (!user) return [];
  const raw = storage.getItem(storageKey(user));
  if (raw === null) return [];
  const list = parseStored(raw);
  if (!list) console.error('Error parsing pinned servers: the stored list could not be read.');
  return list ?? [];
}

// A stored list that does not parse stays as it is (it is shown empty): answers whether it wrote.
export function writePinnedServers(user: PinUser, list: PinnedServer[] | null | undefined, storage: KeyValueStore = defaultStorage()): boolean {
  if (!user) return false;
  const key = storageKey(user);
  const raw = storage.getItem(key);
  if (raw !== null && !parseStored(raw)) {
    console.error('Pinned servers not saved: the stored list could not be read.');
    return false;
  }
  storage.setItem(key, JSON.stringify(list ?? []));
  return true;
}

// The stored list, or null when it is not a JSON array.
function parseStored(raw: string): PinnedServer[] | null {
  try {
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value) ? (value as PinnedServer[]) : null;
  } catch {
    return null;
  }
}

const blank = (value: unknown) => value === undefined || value === null || String(value).trim() === '';

export function serverKey(server: ServerRecord | null | undefined, index?: number): string {
  if (server && !blank(server.s_id)) return String(server.s_id);
  return index === undefined || index === null ? '' : String(index);
}

export function isServerPinned(pinned: PinnedServer[], server: ServerRecord, index: number): boolean {
  const key = serverKey(server, index);
  return pinned.some((entry) => {
    if (!blank(entry?.s_id) && key !== '') return String(entry.s_id) === key;
    return entry?.index === index;
  });
}

export function reconcilePinnedServers(pinned: unknown, servers: unknown): PinnedServer[] {
  if (!Array.isArray(pinned) || !Array.isArray(servers)) return [];
  const list = servers as ServerRecord[];
  const taken = new Set<string>();
  const out: PinnedServer[] = [];
  for (const entry of pinned as Array<Partial<PinnedServer> | null>) {
    if (!entry) continue;
    let position = blank(entry.s_id) ? -1 : list.findIndex((s, i) => serverKey(s, i) === String(entry.s_id));
    if (position < 0 && Number.isInteger(entry.index) && entry.index! >= 0 && entry.index! < list.length) position = entry.index!;
    if (position < 0) continue;
    const server = list[position]!;
    const key = serverKey(server, position);
    if (!key || taken.has(key)) continue;
    taken.add(key);
    out.push({
      index: position,
      s_id: key,
      name: server.s_name || entry.name || '',
      logo: server.s_image || entry.logo || DEFAULT_IMAGE,
    });
  }
  return out;
}
