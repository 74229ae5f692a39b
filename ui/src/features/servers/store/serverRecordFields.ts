// Server records from servers.json, a profile or a guest session, checked before the store keeps
// them: a member of the wrong type never reaches a page. servers.json is read whole at start-up,
// so a file past the limits is kept aside like one that does not parse. Older versions kept each
// logo inline (up to 2 MB, a third more as base64), so a real file may run to tens of megabytes
// until its logos are moved out.
import { conform, isRecord, type Shape } from '../../../engine/records/conform';
import { parseServersFile, type ServerRecord, type ServersFile } from './serverRecord';

export const MAX_SERVERS_FILE_CHARS = 64 * 1024 * 1024;
export const MAX_SERVERS = 1000;

const SERVER: Shape = {
  s_id: 'text',
  s_name: 'text',
  s_version: 'text',
  s_path: 'text',
  s_dir: 'text',
  s_realmlist: 'text',
  s_image: 'text',
  s_logo_file: 'text',
  s_order: (v) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined),
};

// The record with its known members in their types; null for anything that is not an object.
export function conformServerRecord(raw: unknown): ServerRecord | null {
  return isRecord(raw) ? conform<ServerRecord>(raw, SERVER) : null;
}

export function conformServerRecords(list: readonly unknown[]): ServerRecord[] {
  return list.map(conformServerRecord).filter((r): r is ServerRecord => r !== null);
}

// Throws for text past the limits or that does not parse, so the caller keeps it aside.
export function parseBoundedServersFile(text: string): Omit<ServersFile, 'version'> {
  if (text.length > MAX_SERVERS_FILE_CHARS) throw new RangeError(`servers.json is larger than ${MAX_SERVERS_FILE_CHARS} characters`);
  const file = parseServersFile(text);
  if (file.servers.length > MAX_SERVERS) throw new RangeError(`servers.json lists more than ${MAX_SERVERS} servers`);
  return { ...file, servers: conformServerRecords(file.servers) };
}
