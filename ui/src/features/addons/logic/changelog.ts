// The changelog of an addon's details, read from the many shapes the backend stores it in.
export interface ChangelogEntry {
  version: string;
  date: string;
  html: string;
}

export const CHANGELOG_PAGE = 10;

const VERSION_KEYS = ['version', 'addon_version', 'ver', 'title'];
const DATE_KEYS = ['date', 'released', 'release_date', 'updated'];
const HTML_KEYS = ['changelog', 'content', 'description', 'changes', 'notes', 'text', 'body', 'html'];

function first(item: Record<string, unknown>, keys: readonly string[]): unknown {
  for (const k of keys) {
    const v = item[k];
    if (v !== undefined && v !== null && v !== '') return v;
  }
  return undefined;
}

function htmlOf(value: unknown): string {
  if (Array.isArray(value)) return value.map((v) => String(v ?? '')).join('<br>');
  return value === undefined ? '' : String(value);
}

export function parseChangelog(raw: unknown): ChangelogEntry[] {
  let value = raw;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return [];
    }
  }
  if (!value || typeof value !== 'object') return [];
  const items = Array.isArray(value) ? value : Object.values(value);
  const out: ChangelogEntry[] = [];
  items.forEach((item, i) => {
    const positional = `Version ${i + 1}`;
    if (typeof item === 'string') {
      out.push({ version: positional, date: '', html: item });
      return;
    }
    if (!item || typeof item !== 'object') return;
    const rec = item as Record<string, unknown>;
    const version = first(rec, VERSION_KEYS);
    const html = htmlOf(first(rec, HTML_KEYS));
    if (version === undefined && !html) return;
    const date = first(rec, DATE_KEYS);
    out.push({ version: version === undefined ? positional : String(version), date: date === undefined ? '' : String(date), html });
  });
  return out;
}
