// Text helpers of the addon pages: entity decoding (without a DOM), titles and the page's title key.
import type { CatalogAddon } from '../../../engine/catalog/types';

const NAMED: Record<string, string> = {
  amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0', ndash: '\u2013', mdash: '\u2014',
  hellip: '\u2026', lsquo: '\u2018', rsquo: '\u2019', ldquo: '\u201c', rdquo: '\u201d', copy: '\u00a9', reg: '\u00ae', trade: '\u2122',
};

export function decodeEntities(text: unknown): string {
  if (typeof text !== 'string' || !text.includes('&')) return typeof text === 'string' ? text : '';
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, body: string) => {
    if (body[0] === '#') {
      const code = body[1] === 'x' || body[1] === 'X' ? Number.parseInt(body.slice(2), 16) : Number.parseInt(body.slice(1), 10);
      return Number.isFinite(code) && code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return NAMED[body.toLowerCase()] ?? whole;
  });
}

function rendered(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value && typeof value === 'object' && typeof (value as { rendered?: unknown }).rendered === 'string') return (value as { rendered: string }).rendered;
  return '';
}

// The decoded title of a catalogue addon or installed entry.
export function addonTitle(addon: CatalogAddon | null | undefined): string {
  if (!addon) return '';
  return decodeEntities(rendered(addon.title) || (typeof addon.name === 'string' ? addon.name : ''));
}

export function addonContent(addon: CatalogAddon | null | undefined): string {
  return rendered(addon?.content);
}

// The page's title key: used to find folders by title and the installed entry of an addon.
export function normalizeTitle(text: unknown): string {
  let s = decodeEntities(String(text ?? '')).toLowerCase();
  s = s
    .replace(/\|c[0-9a-f]{8}/gi, '')
    .replace(/\|r/gi, '')
    .replace(/\|H.*?\|h/gi, '')
    .replace(/\|T.*?\|t/gi, '')
    .replace(/\|A.*?\|a/gi, '')
    .replace(/[<>]/g, '')
    .replace(/\s+/g, ' ')
    .replace(/[\s-]*\bace\d*\b[\s-]*/gi, ' ')
    .replace(/\b(classic|retail|tbc|shadowlands|2024|2023)\b/gi, '')
    .replace(/[\s-]+$/, '')
    .replace(/\s*v?\d+(?:\.\d+)*$/i, '')
    .trim()
    .replace(/[\u2018\u2019]/g, "'")
    .replace(/[\u201c\u201d]/g, '"');
  return s.replace(/\s+/g, ' ');
}

export function formatInstalls(value: unknown): string {
  const n = Number(value);
  if (!Number.isFinite(n)) return '0';
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1_000) return `${(n / 1_000).toFixed(1)}K`;
  return String(n);
}

export function formatDate(value: unknown): string {
  if (typeof value !== 'string' || !value) return 'N/A';
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return 'N/A';
  return d.toLocaleDateString('en-US', { year: 'numeric', month: 'short', day: 'numeric' });
}

// Category names of a catalogue addon, entities decoded.
export function categoryLabels(addon: CatalogAddon | null | undefined): string[] {
  const source = addon?.addon_categories ?? addon?.categories;
  const list = Array.isArray(source) ? source : typeof source === 'string' && source ? [source] : [];
  return list
    .map((c) => (typeof c === 'string' ? c : c && typeof c === 'object' ? rendered((c as { name?: unknown }).name) : ''))
    .filter(Boolean)
    .map(decodeEntities);
}
