// What the classic page's dialogs and menu read from a CurseForge addon or an installed classic entry.
import { CURSEFORGE_WEB, DEFAULT_IMAGE, type CurseForgeMod, type InstalledClassicAddon } from '../../engine/classic';

export const NO_AVATAR = 'public/no-avatar.jpg';

// Browse records, details answers and installed entries alike.
export type AnyAddon = Record<string, unknown>;

const trackingOf = (a: AnyAddon | null | undefined) => a?.['classicTracking'] as InstalledClassicAddon['classicTracking'] | undefined;

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const positiveId = (v: unknown) => {
  const n = Number(v);
  return Number.isFinite(n) && n > 0 ? n : null;
};

export function websiteUrlOf(addon: AnyAddon | null | undefined): string {
  return text((addon?.['links'] as { websiteUrl?: unknown } | null | undefined)?.websiteUrl);
}

// The addon's own page, else the CurseForge page named by its id (or its tracked id); null when neither.
export function curseForgePageUrl(addon: AnyAddon | null | undefined): string | null {
  const site = websiteUrlOf(addon);
  if (site) return site;
  const id = positiveId(addon?.id) ?? positiveId(trackingOf(addon)?.originalData?.id);
  return id === null ? null : `${CURSEFORGE_WEB}/wow/addons/${id}`;
}

export function reportUrl(addon: AnyAddon | null | undefined): string | null {
  return websiteUrlOf(addon) || null;
}

export function imageOf(addon: AnyAddon): string {
  const logo = addon['logo'] as { thumbnailUrl?: unknown; url?: unknown } | null | undefined;
  return text(addon['featured_image']) || text(logo?.thumbnailUrl) || text(logo?.url) || DEFAULT_IMAGE;
}

// A tracked addon keeps its tracking data, local version and corrupted flag under the details;
// an untracked one is replaced by them, taking the installed entry's tracking data when installed.
export function mergeDetails(shown: AnyAddon, details: Record<string, unknown>, installed: InstalledClassicAddon | null): AnyAddon {
  if (trackingOf(shown)) {
    return { ...shown, ...details, classicTracking: shown['classicTracking'], localVersion: shown['localVersion'], corrupted: shown['corrupted'], id: shown['id'] };
  }
  const merged: AnyAddon = { ...details, id: details['id'] ?? shown['id'] };
  if (installed) merged['classicTracking'] = installed.classicTracking;
  return merged;
}

export interface DetailsView {
  description: string;
  screenshots: string[];
  developers: Array<{ name: string; avatar: string }>;
  sourceUrl: string;
}

export function detailsView(addon: AnyAddon): DetailsView {
  const shots = (Array.isArray(addon['screenshots']) ? addon['screenshots'] : []) as CurseForgeMod['screenshots'] & object;
  const authors = (Array.isArray(addon['authors']) ? addon['authors'] : []) as Array<{ name?: unknown }>;
  return {
    description: text(addon['summary']),
    screenshots: shots.map((s) => text(s?.url) || text(s?.thumbnailUrl)).filter(Boolean),
    developers: authors.map((a) => ({ name: text(a?.name), avatar: NO_AVATAR })).filter((a) => a.name),
    sourceUrl: websiteUrlOf(addon),
  };
}

// Browse's load key: an unchanged key in infinite mode keeps the loaded list.
export function classicLoadKey(k: { expansion: string; sortField: number; categoryIds: readonly number[]; text: string; mode: string }): string {
  return [k.expansion, String(k.sortField), [...k.categoryIds].sort((a, b) => a - b).join(','), k.text, k.mode].join('|');
}
