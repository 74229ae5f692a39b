// Which record a "/server/:serverId" route means, and which load failures are only a lost network.
import type { ServerRecord } from '../store/serverRecord';
import { serverReference } from './serverDisplay';

// The record whose reference is the route's text; else, for a number inside the list, the record
// at that position of the display order.
export function resolveServer(list: readonly ServerRecord[], serverId: string | undefined): ServerRecord | null {
  if (serverId === undefined) return null;
  const byReference = list.find((s, i) => serverReference(s, i) === serverId);
  if (byReference) return byReference;
  if (!/^\d+$/.test(serverId)) return null;
  const position = Number(serverId);
  return position < list.length ? list[position]! : null;
}

const NETWORK_NAMES = ['TypeError', 'AbortError', 'TimeoutError'];
const NETWORK_CODES = ['ECONNREFUSED', 'ETIMEDOUT', 'ENOTFOUND', 'ECONNRESET', 'ERR_NETWORK'];
const NETWORK_MESSAGES = ['failed to fetch', 'network error', 'networkerror', 'load failed', 'aborted'];

export function isNetworkFailure(error: unknown, online: boolean): boolean {
  if (!online) return true;
  if (typeof error !== 'object' || error === null) return false;
  const { name, code, message } = error as { name?: unknown; code?: unknown; message?: unknown };
  if (typeof name === 'string' && NETWORK_NAMES.includes(name)) return true;
  if (typeof code === 'string' && NETWORK_CODES.includes(code)) return true;
  const text = typeof message === 'string' ? message.toLowerCase() : '';
  return NETWORK_MESSAGES.some((m) => text.includes(m));
}
