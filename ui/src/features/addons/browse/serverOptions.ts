// The "Server Addons" filter: game servers of the expansion that link at least one catalogue addon.
export const DEFAULT_SERVER_IMAGE = 'public/default-image.jpg';

export interface ServerOption {
  value: string;
  label: string;
  image: string;
  linked: ReadonlySet<number>;
  serverData: Record<string, unknown>;
}

type Json = Record<string, unknown>;
const obj = (v: unknown): Json => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Json) : {});
const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

export function serverImage(server: Json): string {
  const own = text(server['s_image']);
  if (own) return own;
  const media = obj(server['_embedded'])['wp:featuredmedia'];
  const first = Array.isArray(media) ? obj(media[0]) : {};
  return text(first['source_url']) || DEFAULT_SERVER_IMAGE;
}

function servesExpansion(meta: Json, expansion: string): boolean {
  const realms = Array.isArray(meta['server_realms']) ? meta['server_realms'] : [];
  const exp = expansion.toLowerCase();
  return realms.some((r) => {
    const e = String(obj(r)['realm_expansion'] ?? '').toLowerCase();
    return e === exp || (exp === 'cata' && e === 'cataclysm');
  });
}

export function serverOptions(raw: readonly unknown[], expansion: string, catalogIds: ReadonlySet<number>): ServerOption[] {
  const out: ServerOption[] = [];
  for (const item of raw) {
    const server = obj(item);
    const meta = obj(server['meta_box']);
    if (!servesExpansion(meta, expansion)) continue;
    const linked = new Set(
      String(meta['server_linked_addons'] ?? '')
        .split(',')
        .map((x) => Number.parseInt(x.trim(), 10))
        .filter((n) => catalogIds.has(n)),
    );
    if (linked.size === 0) continue;
    const id = String(server['id'] ?? '');
    out.push({ value: id, label: text(obj(server['title'])['rendered']) || `Server ${id}`, image: serverImage(server), linked, serverData: server });
  }
  return out;
}

// The badge of an addon: the first server that lists it.
export function serverBadgeOf(options: readonly ServerOption[], addonId: number): string | null {
  return options.find((s) => s.linked.has(addonId))?.label ?? null;
}
