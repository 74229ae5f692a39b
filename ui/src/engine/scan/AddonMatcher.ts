// Matches installed addon folders to catalogue addons: by the tracking file's id, by repository
// marks, else by the catalogue's main folder names; collects tracking-file repairs and the folders
// the user must choose for. Indexed so that the work grows with n log n, not n × catalogue.
import { archiveFileName, folderPairs, type CatalogAddon } from '../catalog/types';
import { validFolderNames } from '../folderName';
import { addonGitRef, indexCatalogByRepo, mergeCatalogIntoRepoEntry, repoIdentity } from '../github/GitHubRepoHelpers';
import { readTrackingFile, type TrackingInfo } from '../tracking/trackingFileReader';
import { appendFilename, refreshFingerprint, scanTrackingText } from '../tracking/trackingFileWriter';
import type { FolderMetadata, InstalledAddonEntry, SelectionGroup, TrackingWrite } from './types';

export const DEFAULT_ADDON_IMAGE = 'public/default-image.jpg';

export interface MatchInput {
  catalogue: readonly CatalogAddon[];
  folders: ReadonlyMap<string, FolderMetadata>;
  repoFingerprints: ReadonlyMap<string, string>;
  busyIds: ReadonlySet<number>;
  busyFolders: ReadonlySet<string>;
  skippedAddonFolders: ReadonlySet<string>;
  silent: boolean;
  updatedAt: string;
}

export interface MatchResult {
  matches: Map<string, InstalledAddonEntry>;
  writes: TrackingWrite[];
  groups: SelectionGroup[];
}

type Draft = CatalogAddon & {
  disableUpdates: boolean;
  customAddon: boolean;
  repoImport: boolean;
  localGitRef?: string | null;
};

function variationOf(addon: CatalogAddon | undefined): number {
  const n = Number(addon?.custom_fields?.variation ?? 0);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export function entryFolderNames(addon: CatalogAddon): string[] {
  return validFolderNames(folderPairs(addon).map((p) => p.name), `folder list of addon ${addon.id}`);
}

function mainFolderOf(addon: CatalogAddon): string | undefined {
  return folderPairs(addon).find((p) => p.main)?.name;
}

export function indexCatalogue(catalogue: readonly CatalogAddon[]) {
  const byId = new Map<number, CatalogAddon>();
  const byMainFolder = new Map<string, CatalogAddon[]>();
  for (const addon of catalogue) addToIndex(byId, byMainFolder, addon);
  return { byId, byMainFolder };
}

export function addToIndex(byId: Map<number, CatalogAddon>, byMainFolder: Map<string, CatalogAddon[]>, addon: CatalogAddon): void {
  const id = Number(addon?.id);
  if (!Number.isFinite(id)) return;
  if (!byId.has(id)) byId.set(id, addon);
  for (const pair of folderPairs(addon)) {
    if (!pair.main) continue;
    const list = byMainFolder.get(pair.name);
    if (list) list.push(addon);
    else byMainFolder.set(pair.name, [addon]);
  }
}

export class AddonMatcher {
  private readonly byId: Map<number, CatalogAddon>;
  private readonly byMainFolder: Map<string, CatalogAddon[]>;
  private readonly listingLower: Set<string>;
  private readonly matches = new Map<string, InstalledAddonEntry>();
  private readonly matchedFrom = new Map<string, string>();
  private readonly claims = new Map<string, Map<string, number>>();
  private readonly keysById = new Map<number, Set<string>>();
  private readonly families = new Map<number, number>();
  private readonly familyCache = new Map<number, number>();
  private readonly pendingWrites = new Map<string, { content: string; read: string | null }>();
  private readonly groups: SelectionGroup[] = [];
  private repoIndex: Map<string, CatalogAddon> | null = null;

  constructor(
    private readonly input: MatchInput,
    index = indexCatalogue(input.catalogue),
  ) {
    this.byId = index.byId;
    this.byMainFolder = index.byMainFolder;
    this.listingLower = new Set([...input.folders.keys()].map((f) => f.toLowerCase()));
  }

  run(): MatchResult {
    const collator = new Intl.Collator();
    const ordered = [...this.input.folders.values()]
      .map((meta) => ({ meta, tracked: meta.trackingText !== null && /ID:\s*\d/.test(meta.trackingText) }))
      .sort((a, b) => (a.tracked === b.tracked ? collator.compare(a.meta.folder, b.meta.folder) : a.tracked ? -1 : 1));
    for (const { meta } of ordered) this.matchFolder(meta);
    return {
      matches: this.matches,
      writes: [...this.pendingWrites].map(([path, w]) => ({ path, ...w })),
      groups: this.groups,
    };
  }

  private familyOf(id: number): number {
    const cached = this.familyCache.get(id);
    if (cached !== undefined) return cached;
    let current = id;
    const seen = new Set<number>([id]);
    for (;;) {
      const next = variationOf(this.byId.get(current));
      if (!next || seen.has(next)) break;
      seen.add(next);
      current = next;
      if (!this.byId.has(next)) break;
    }
    this.familyCache.set(id, current);
    return current;
  }

  // Claimed: some matched entry lists the folder, and none of them carries `id` when one is given.
  private isClaimed(folder: string, id?: number): boolean {
    const holders = this.claims.get(folder);
    if (!holders || holders.size === 0) return false;
    if (id === undefined) return true;
    for (const holderId of holders.values()) if (holderId === id) return false;
    return true;
  }

  private write(path: string, change: (latest: string) => string, original: string): void {
    const latest = this.pendingWrites.get(path)?.content ?? original;
    const next = change(latest);
    if (next !== latest) this.pendingWrites.set(path, { content: next, read: original });
  }

  private matchFolder(meta: FolderMetadata): void {
    const W = meta.folder;
    const text = meta.trackingText;
    const info = text !== null ? readTrackingFile(text) : null;
    let storedFilename = info?.filename ?? '';
    let draft: Draft | null = null;
    let repoFingerprint: string | null = null;

    if (info && text !== null) {
      if (info.filename === null && info.id !== null) {
        const name = archiveFileName(this.byId.get(info.id)?.custom_fields?.file);
        if (name) {
          this.write(meta.trackingPath, (latest) => appendFilename(latest, name), text);
          storedFilename = name;
        }
      }
      if (info.repoImport || info.repoUrl !== null) {
        const url = info.repoUrl ?? '';
        repoFingerprint = info.gitFingerprint ?? this.input.repoFingerprints.get(url) ?? null;
        const remembered = this.input.repoFingerprints.get(url);
        if (!info.gitFingerprint && url && remembered) {
          this.write(meta.trackingPath, (latest) => refreshFingerprint(latest, remembered), text);
        }
        const repoEntry = this.repoEntry(W, meta, info, url);
        if (!repoEntry) return;
        draft = this.withCatalogMatch(repoEntry, url);
      } else if (info.gitHubImport || info.gitHubUrl !== null) {
        draft = this.withCatalogMatch(this.gitHubImportEntry(W, info), info.gitHubUrl ?? '');
      } else if (info.id !== null && this.byId.has(info.id)) {
        const addon = this.byId.get(info.id)!;
        draft = info.customAddon ? this.customEntry(W, addon) : { ...this.catalogEntry(addon), disableUpdates: info.disableUpdates };
      }
    }

    if (!draft) {
      const chosen = this.chooseByFolder(meta);
      if (!chosen) return;
      draft = this.catalogEntry(chosen);
    }

    const names = entryFolderNames(draft);
    const missingFolders = names.filter((n) => !this.input.folders.has(n));
    const key = draft.repoImport && names.length > 0 ? names[0]! : W;
    const entry: InstalledAddonEntry = {
      ...draft,
      corrupted: missingFolders.length > 0,
      missingFolders,
      localVersion: draft.customAddon ? 'Custom' : meta.tocVersion || '1.0.0',
      storedFilename,
      localGitFingerprint: info?.gitFingerprint ?? repoFingerprint ?? null,
      localGitRef: info?.gitRef ?? addonGitRef(draft) ?? null,
      localWordPressVersion: info?.version ?? '',
      lastUpdatedAt: info?.updatedAt ?? null,
    };
    this.add(key, entry, W);
  }

  private catalogEntry(addon: CatalogAddon): Draft {
    return {
      ...addon,
      custom_fields: { ...(addon.custom_fields ?? {}) },
      disableUpdates: false,
      customAddon: false,
      repoImport: false,
    };
  }

  private customEntry(W: string, addon: CatalogAddon): Draft {
    return {
      id: addon.id,
      title: `${W} (Custom)`,
      featured_image: addon.featured_image || DEFAULT_ADDON_IMAGE,
      custom_fields: { folder_list: addon.custom_fields?.folder_list ?? [], version: 'Custom', file: 'custom-addon' },
      disableUpdates: true,
      customAddon: true,
      repoImport: false,
    };
  }

  // null when W is one of the install's other folders: the primary folder stands for it.
  private repoEntry(W: string, meta: FolderMetadata, info: TrackingInfo, url: string): Draft | null {
    const tracked = validFolderNames(info.folders.filter(Boolean), `tracking file of ${W}`);
    const primary = tracked.find((f) => this.listingLower.has(f.toLowerCase())) ?? tracked[0] ?? W;
    if (primary.toLowerCase() !== W.toLowerCase()) return null;
    return {
      id: info.id ?? 0,
      title: info.repoName ?? primary,
      featured_image: DEFAULT_ADDON_IMAGE,
      custom_fields: {
        folder_list: tracked.map((f) => [f, f === primary ? '1' : '0']),
        version: meta.tocVersion || '1.0.0',
        file: '',
        website_link: url,
        repo_url: url,
        repo_import: 'true',
        ...(info.gitRef ? { git_ref: info.gitRef } : {}),
      },
      disableUpdates: info.disableUpdates,
      customAddon: false,
      repoImport: true,
      localGitRef: info.gitRef,
    };
  }

  private gitHubImportEntry(W: string, info: TrackingInfo): Draft {
    const url = info.gitHubUrl ?? '';
    const tracked = validFolderNames(info.folders.filter(Boolean), `tracking file of ${W}`);
    return {
      id: info.id ?? 0,
      title: W,
      featured_image: DEFAULT_ADDON_IMAGE,
      custom_fields: {
        folder_list: tracked.map((f) => [f, f === W ? '1' : '0']),
        version: info.version ?? '1.0.0',
        file: '',
        website_link: url,
        repo_url: url,
        github_import: 'true',
        repo_import: 'true',
        ...(info.gitRef ? { git_ref: info.gitRef } : {}),
      },
      disableUpdates: info.disableUpdates,
      customAddon: false,
      repoImport: true,
    };
  }

  private withCatalogMatch(entry: Draft, url: string): Draft {
    const identity = repoIdentity(url);
    if (!identity) return entry;
    this.repoIndex ??= indexCatalogByRepo(this.input.catalogue);
    const addon = this.repoIndex.get(identity);
    return addon ? (mergeCatalogIntoRepoEntry(entry, addon) as Draft) : entry;
  }

  private chooseByFolder(meta: FolderMetadata): CatalogAddon | null {
    const W = meta.folder;
    if (this.isClaimed(W)) return null;
    const seen = new Set<number>();
    const candidates = (this.byMainFolder.get(W) ?? []).filter((addon) => {
      const id = Number(addon.id);
      if (seen.has(id)) return false;
      seen.add(id);
      if (entryFolderNames(addon).some((f) => this.isClaimed(f, id))) return false;
      return !this.families.has(this.familyOf(id));
    });
    if (candidates.length === 0) return null;
    const { busyIds, busyFolders } = this.input;
    if (candidates.length === 1) {
      const only = candidates[0]!;
      if (meta.trackingText === null && !busyIds.has(Number(only.id)) && !busyFolders.has(W)) {
        const content = scanTrackingText({
          id: Number(only.id),
          folders: entryFolderNames(only),
          filename: archiveFileName(only.custom_fields?.file),
          updatedAt: this.input.updatedAt,
        });
        this.pendingWrites.set(meta.trackingPath, { content, read: null });
      }
      return only;
    }
    const busy = candidates.find((a) => busyIds.has(Number(a.id)));
    if (busy) return busy;
    if (busyFolders.has(W)) return null;
    if (this.input.skippedAddonFolders.has(W) || this.input.silent) return candidates[0]!;
    this.groups.push({ folderName: W, addons: candidates });
    return null;
  }

  private remove(key: string): void {
    const old = this.matches.get(key);
    if (!old) return;
    this.matches.delete(key);
    this.matchedFrom.delete(key);
    const id = Number(old.id);
    for (const folder of entryFolderNames(old)) {
      const holders = this.claims.get(folder);
      holders?.delete(key);
      if (holders?.size === 0) this.claims.delete(folder);
    }
    const keys = this.keysById.get(id);
    keys?.delete(key);
    if (keys?.size === 0) this.keysById.delete(id);
    if (id > 0) {
      const root = this.familyOf(id);
      const count = (this.families.get(root) ?? 1) - 1;
      if (count > 0) this.families.set(root, count);
      else this.families.delete(root);
    }
  }

  private winsOver(fresh: InstalledAddonEntry, from: string, oldKey: string): boolean {
    const old = this.matches.get(oldKey)!;
    const { busyIds } = this.input;
    if (busyIds.has(Number(fresh.id))) return true;
    if (busyIds.has(Number(old.id))) return false;
    const freshVariation = variationOf(fresh) > 0;
    const oldVariation = variationOf(old) > 0;
    if (freshVariation !== oldVariation) return !freshVariation;
    return mainFolderOf(fresh) === from && mainFolderOf(old) !== this.matchedFrom.get(oldKey);
  }

  private add(key: string, entry: InstalledAddonEntry, from: string): void {
    const id = Number(entry.id);
    const names = entryFolderNames(entry);
    if (id > 0) {
      const family = this.familyOf(id);
      let rivalKey: string | undefined;
      for (const folder of names) {
        for (const [holderKey, holderId] of this.claims.get(folder) ?? []) {
          if (holderId !== id && holderId > 0 && this.familyOf(holderId) === family) {
            rivalKey = holderKey;
            break;
          }
        }
        if (rivalKey !== undefined) break;
      }
      if (rivalKey !== undefined) {
        if (!this.winsOver(entry, from, rivalKey)) return;
        this.remove(rivalKey);
      }
      for (const other of [...(this.keysById.get(id) ?? [])]) if (other !== key) this.remove(other);
    }
    this.remove(key);
    this.matches.set(key, entry);
    this.matchedFrom.set(key, from);
    for (const folder of names) {
      let holders = this.claims.get(folder);
      if (!holders) this.claims.set(folder, (holders = new Map()));
      holders.set(key, id);
    }
    let keys = this.keysById.get(id);
    if (!keys) this.keysById.set(id, (keys = new Set()));
    keys.add(key);
    if (id > 0) {
      const root = this.familyOf(id);
      this.families.set(root, (this.families.get(root) ?? 0) + 1);
    }
  }
}
