// How a server record is named, keyed and pictured on the servers page and the server page.
import { EXPANSIONS } from '../game/expansions';
import type { ServerRecord } from '../store/serverRecord';

export const isClassicClient = (server: Pick<ServerRecord, 's_version'> | null | undefined): boolean =>
  String(server?.s_version ?? '').toLowerCase().endsWith('-classic');

// The expansion id without the classic suffix; "cataclysm" is an older spelling of "cata".
export function baseExpansion(version: unknown): string {
  const id = String(version ?? '').toLowerCase().replace(/-classic$/, '');
  return id === 'cataclysm' ? 'cata' : id;
}

// The full name, or null when the id is none of the six.
export function expansionName(version: unknown): string | null {
  const id = baseExpansion(version);
  return EXPANSIONS.find((e) => e.value === id)?.label ?? null;
}

// The server page's badge: the id in capitals, null when the record has no version.
export function expansionBadge(version: unknown): string | null {
  if (typeof version !== 'string' || version === '') return null;
  return version.toLowerCase().replace(/-classic$/, '').toUpperCase();
}

// The expansion whose picture the server page shows beside it (wotlk for one it does not know).
export function backdropExpansion(version: unknown): string {
  const id = baseExpansion(version);
  return EXPANSIONS.some((e) => e.value === id) ? id : 'wotlk';
}

export const expansionBackground = (version: unknown): string => `public/bgs/expansion-${backdropExpansion(version)}.svg`;

const hasId = (server: ServerRecord) => server.s_id !== undefined && server.s_id !== null && server.s_id !== '';

export const cardKey = (server: ServerRecord, index: number): string => (hasId(server) ? String(server.s_id) : `idx-${index}`);

// What stands after "/server/" in a route for this record.
export const serverReference = (server: ServerRecord, index: number): string => (hasId(server) ? String(server.s_id) : String(index));
