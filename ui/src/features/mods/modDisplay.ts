// What the mods page shows of a backend client-mod post.
import { sanitizeOutsideHtml } from '../../shell/outsideHtml';
import { matchesAddonSearch } from '../../engine/catalog/AddonSearchMatch';
import { expansionModSlug, modField, type ClientMod, type InstalledMods } from '../../engine/mods';

export const DEFAULT_IMAGE = 'public/default-image.jpg';

export interface ModCategory {
  id: number;
  name: string;
  slug?: string;
}

export function modCategories(mod: ClientMod): ModCategory[] {
  const list = mod.mod_type ?? mod['mod-type'];
  return Array.isArray(list) ? (list.filter((c) => c && typeof c === 'object') as ModCategory[]) : [];
}

// The mod-type answer as filter options, names as the page shows them.
export function modTypeOptions(answer: unknown): Array<{ value: number; label: string }> {
  const list = Array.isArray(answer) ? (answer as Array<{ id?: unknown; name?: unknown }>) : [];
  return list.map((c) => ({ value: Number(c?.id), label: decodeEntities(String(c?.name ?? '')) }));
}

export function modImage(mod: ClientMod): string {
  if (typeof mod.featured_image_url === 'string' && mod.featured_image_url) return mod.featured_image_url;
  if (typeof mod.featured_media === 'string' && mod.featured_media) return mod.featured_media;
  return DEFAULT_IMAGE;
}

export function modScreenshots(mod: ClientMod): string[] {
  const list = modField(mod, 'screenshots', 'client_mods_screenshots');
  if (!Array.isArray(list)) return [];
  return list.map((s) => (typeof s === 'string' ? s : typeof s?.url === 'string' ? s.url : '')).filter(Boolean);
}

export function modDescriptionHtml(mod: ClientMod): string {
  const c = mod.content;
  const html = typeof c === 'string' ? c : c && typeof c === 'object' && typeof (c as { rendered?: unknown }).rendered === 'string' ? (c as { rendered: string }).rendered : '';
  return sanitizeOutsideHtml(html);
}

export function decodeEntities(text: string): string {
  const area = document.createElement('textarea');
  area.innerHTML = text;
  return area.value;
}

export type ModSort = 'all' | 'installed';

export function visibleMods(mods: ClientMod[], o: { expansion: string; search: string; categories: number[]; sort: ModSort; installed: InstalledMods }): ClientMod[] {
  const slug = expansionModSlug(o.expansion);
  let list = slug ? mods.filter((m) => Array.isArray(m.mod_expansion) && (m.mod_expansion as Array<{ slug?: string }>).some((e) => e?.slug === slug)) : mods;
  if (o.search.trim()) list = list.filter((m) => matchesAddonSearch(m, o.search));
  if (o.categories.length > 0) list = list.filter((m) => modCategories(m).some((c) => o.categories.includes(Number(c.id))));
  if (o.sort === 'installed') list = [...list].sort((a, b) => Number(!!o.installed[String(b.id)]) - Number(!!o.installed[String(a.id)]));
  return list;
}
