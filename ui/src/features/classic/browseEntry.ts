// A CurseForge search record as the shared browse cards read it.
import { CURSEFORGE_WEB, DEFAULT_IMAGE, versionEntryOf, type CurseForgeMod } from '../../engine/classic';

export function displayVersion(mod: CurseForgeMod, expansion: string): string {
  const entry = versionEntryOf(expansion);
  const first = Array.isArray(mod.latestFiles) ? (mod.latestFiles[0] as { gameVersions?: unknown } | undefined) : undefined;
  const versions = Array.isArray(first?.gameVersions) ? first!.gameVersions.map(String) : [];
  return versions.find((v) => entry?.versions.includes(v)) ?? entry?.versions[0] ?? 'Classic';
}

export function toBrowseEntry(mod: CurseForgeMod, expansion: string, localVersion?: string) {
  const first = Array.isArray(mod.latestFiles) ? (mod.latestFiles[0] as { fileDate?: string; displayName?: string } | undefined) : undefined;
  return {
    ...mod,
    title: mod.title || mod.name,
    featured_image: mod.featured_image || mod.logo?.url || mod.logo?.thumbnailUrl || DEFAULT_IMAGE,
    downloadSource: 'curseforge',
    post_type: displayVersion(mod, expansion),
    addon_categories: Array.isArray(mod.categories) ? mod.categories.map((c) => c?.name).filter(Boolean) : [],
    custom_fields: {
      summary: mod.summary ?? '',
      post_modified: first?.fileDate ?? '',
      installs: mod.downloadCount ?? 0,
      website_link: mod.links?.websiteUrl || (mod.slug ? `${CURSEFORGE_WEB}/wow/addons/${mod.slug}` : CURSEFORGE_WEB),
      version: first?.displayName || localVersion || '',
    },
  };
}
