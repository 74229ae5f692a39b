// The server record as stored in servers.json, and the rules every stored record passes.
export const DEFAULT_IMAGE = 'public/default-image.jpg';
export const SERVER_ID_PATTERN = /^[a-zA-Z0-9_-]{8,80}$/;

export interface ServerRecord {
  s_id?: string;
  s_name?: string;
  s_version?: string;
  s_path?: string;
  s_dir?: string;
  s_realmlist?: string;
  s_image?: string;
  s_logo_file?: string;
  s_order?: number;
  [key: string]: unknown;
}

export interface ServersFile {
  version: 1;
  imported: boolean;
  tombstones: string[];
  servers: ServerRecord[];
}

export const LOGO_TYPES: ReadonlyArray<[mime: string, ext: string]> = [
  ['image/jpeg', 'jpg'],
  ['image/png', 'png'],
  ['image/webp', 'webp'],
  ['image/gif', 'gif'],
];

export function extensionForMime(mime: string): string | undefined {
  return LOGO_TYPES.find(([m]) => m === mime.toLowerCase())?.[1];
}

export function mimeForExtension(ext: string): string | undefined {
  const lower = ext.toLowerCase() === 'jpeg' ? 'jpg' : ext.toLowerCase();
  return LOGO_TYPES.find(([, e]) => e === lower)?.[0];
}

export function isValidServerId(value: unknown): value is string {
  return typeof value === 'string' && SERVER_ID_PATTERN.test(value);
}

export function validateServerId(value: unknown): string {
  const id = typeof value === 'string' ? value.trim() : '';
  if (!SERVER_ID_PATTERN.test(id)) throw new Error('Invalid server id');
  return id;
}

// Only a name built from a valid id can ever become a path in the logos folder.
export function isValidLogoFileName(name: unknown, serverId: unknown): boolean {
  if (typeof name !== 'string' || !isValidServerId(serverId)) return false;
  const lower = name.toLowerCase();
  const prefix = `${serverId.toLowerCase()}.`;
  return lower.startsWith(prefix) && ['jpg', 'png', 'webp', 'gif'].includes(lower.slice(prefix.length));
}

function isRemoteOrInline(image: string): boolean {
  const lower = image.toLowerCase();
  return (
    lower.startsWith('http://') ||
    lower.startsWith('https://') ||
    lower.startsWith('//') ||
    lower.includes('/wp-content/uploads/') ||
    lower.startsWith('data:')
  );
}

export function normalizeServerRecord(record: ServerRecord): ServerRecord {
  const out: ServerRecord = { ...record };
  delete out.old_logo_url;
  delete out.remove_logo;
  if (isValidLogoFileName(out.s_logo_file, out.s_id)) {
    out.s_image = '';
    return out;
  }
  out.s_logo_file = '';
  const image = typeof out.s_image === 'string' ? out.s_image.trim() : '';
  out.s_image = !image || isRemoteOrInline(image) ? DEFAULT_IMAGE : image;
  return out;
}

// Account folder: "guest", or "user-" and the id reduced to safe characters.
export function accountFolderName(user: { id?: unknown; isGuest?: unknown } | null | undefined): string {
  if (!user) throw new Error('Missing user');
  if (user.isGuest === true || user.id === 'guest') return 'guest';
  const cleaned = String(user.id ?? '').replace(/[^a-zA-Z0-9_-]/g, '');
  if (!cleaned) throw new Error('Missing user id');
  return `user-${cleaned}`;
}

export function parseDataUrl(text: string): { mime: string; base64: string } | null {
  const match = /^data:([^;,]+);base64,(.*)$/s.exec(text);
  if (!match) return null;
  const mime = match[1]!.toLowerCase();
  return extensionForMime(mime) ? { mime, base64: match[2]! } : null;
}

export function distinctTexts(values: unknown): string[] {
  if (!Array.isArray(values)) return [];
  const out: string[] = [];
  for (const v of values) if (typeof v === 'string' && v !== '' && !out.includes(v)) out.push(v);
  return out;
}

export function parseServersFile(text: string): Omit<ServersFile, 'version'> {
  const value: unknown = JSON.parse(text);
  const objects = (list: unknown[]) => list.filter((s): s is ServerRecord => typeof s === 'object' && s !== null && !Array.isArray(s));
  if (Array.isArray(value)) return { imported: false, tombstones: [], servers: objects(value) };
  if (typeof value !== 'object' || value === null) throw new Error('servers.json holds neither an object nor a list');
  const file = value as Record<string, unknown>;
  return {
    imported: file.imported === true,
    tombstones: distinctTexts(file.tombstones),
    servers: Array.isArray(file.servers) ? objects(file.servers) : [],
  };
}

export function serializeServersFile(file: Omit<ServersFile, 'version'>): string {
  const imported = file.imported === true;
  const out: ServersFile = {
    version: 1,
    imported,
    tombstones: imported ? [] : distinctTexts(file.tombstones),
    servers: file.servers.map(normalizeServerRecord),
  };
  return JSON.stringify(out, null, 2);
}

export function mergeImportedServers(stored: ServerRecord[], incoming: ServerRecord[], tombstones: string[]): ServerRecord[] {
  const seen = new Set(stored.map((s) => s.s_id).filter((id): id is string => typeof id === 'string'));
  const out = [...stored];
  for (const record of incoming) {
    const id = record.s_id;
    if (typeof id === 'string' && id !== '') {
      if (seen.has(id) || tombstones.includes(id)) continue;
      seen.add(id);
    }
    out.push(record);
  }
  return out;
}

export function sortForDisplay(records: ServerRecord[]): ServerRecord[] {
  const ordered = records.map((r, i) => ({ r, i }));
  const key = (r: ServerRecord) => (typeof r.s_order === 'number' && Number.isFinite(r.s_order) ? r.s_order : Infinity);
  ordered.sort((a, b) => key(a.r) - key(b.r) || a.i - b.i);
  return ordered.map((o) => o.r);
}
