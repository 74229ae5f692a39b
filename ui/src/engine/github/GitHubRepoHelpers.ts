// Repository URLs with their branch hints, the choice of the branch that fits an expansion, and
// the link between a repository and the catalogue addon that names it. Stateless.
import type { CatalogAddon } from '../catalog/types';

export const RepoBranchAliases: Readonly<Record<string, readonly string[]>> = {
  vanilla: ['classic-era', 'vanilla-classic', '1.12.1', '1.12', 'era', 'vanilla', 'classic', '112', '115', 'sod'],
  tbc: ['burning-crusade', 'tbc-classic', '2.4.3', '2.4', 'bcc', 'tbc', '243', '2.5'],
  wotlk: ['wotlk-classic', 'wrath-classic', '3.3.5a', '3.3.5', 'wotlkc', 'wotlk', 'wrath', 'wtlk', '335', '3335', '3.4'],
  cata: ['cataclysm-classic', 'cataclysm', '4.3.4', 'cata', '434', '403', '4.4'],
  mop: ['mop-classic', 'pandaria', '5.4.8', 'mists', 'mop', '548', '5.5'],
  legion: ['7.3.5', 'legion', '735'],
};

export interface ParsedGitHubUrl {
  owner: string;
  repo: string;
  urlRefHint: string | null;
}

export interface RepoDownloadTarget {
  owner: string;
  repo: string;
  gitRef: string;
  defaultBranch: string | null;
  branches: string[];
}

export interface RepoInspection {
  owner?: string;
  repo?: string;
  defaultBranch?: string | null;
  branches?: string[];
  tags?: string[];
}

export type InspectRepo = (owner: string, repo: string) => Promise<RepoInspection>;

export function normalizeExpansionKey(text: unknown): string {
  const key = String(text ?? '').trim().toLowerCase();
  if (key === 'cataclysm') return 'cata';
  if (key === 'classic') return 'vanilla';
  return key.endsWith('-classic') ? key.slice(0, -'-classic'.length) : key;
}

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

const REPO_URL = /^https?:\/\/(?:www\.)?github\.com\/([^/]+)\/([^/#?]+)/i;

export function parseGitHubUrl(text: unknown): ParsedGitHubUrl | null {
  if (typeof text !== 'string' || text.trim() === '') return null;
  const url = text.trim();
  const m = REPO_URL.exec(url);
  if (!m) return null;
  const owner = m[1]!;
  const repo = m[2]!.replace(/\.git$/i, '');
  if (!owner || !repo) return null;
  const rest = url.slice(m[0].length);
  let hint: string | null = null;
  const tree = /^\/(?:tree|blob)\/([^?#]+)/i.exec(rest);
  const tag = /^\/(?:releases\/tag|commit)\/([^/?#]+)/i.exec(rest);
  if (tree) hint = decode(tree[1]!).replace(/\/+$/, '');
  else if (tag) hint = decode(tag[1]!);
  return { owner, repo, urlRefHint: hint || null };
}

export function matchBranchHint(hint: string | null | undefined, branches: readonly string[]): string | null {
  if (!hint) return null;
  const h = hint.replace(/\/+$/, '');
  if (branches.includes(h)) return h;
  let best: string | null = null;
  for (const b of branches) {
    if (b && h.startsWith(`${b}/`) && (best === null || b.length > best.length)) best = b;
  }
  return best;
}

function tokens(text: string): string[] {
  return text.toLowerCase().split(/[-_./]+/).filter(Boolean);
}

export function branchAliasScore(branch: unknown, expansion: unknown): number {
  const aliases = RepoBranchAliases[normalizeExpansionKey(expansion)];
  if (!aliases || typeof branch !== 'string' || branch === '') return 0;
  const name = branch.toLowerCase();
  const branchTokens = new Set(tokens(name));
  let best = 0;
  aliases.forEach((alias, index) => {
    const w = aliases.length - index;
    const a = alias.toLowerCase();
    let score = 0;
    if (a === name) score = 1000 + w;
    else if (branchTokens.has(a) || tokens(a).every((t) => branchTokens.has(t))) score = 700 + w;
    else if (a.length >= 3 && name.includes(a)) score = 400 + w;
    best = Math.max(best, score);
  });
  return best;
}

export function expansionBranchScore(branch: unknown, expansion: unknown): number {
  const own = normalizeExpansionKey(expansion);
  const s = branchAliasScore(branch, own);
  if (s === 0) return 0;
  for (const other of Object.keys(RepoBranchAliases)) {
    if (other !== own && branchAliasScore(branch, other) > s) return 0;
  }
  return s;
}

export function pickExpansionBranch(
  branches: readonly string[] | null | undefined,
  expansion: unknown,
  defaultBranch?: string | null,
): string | null {
  const list = (branches ?? []).filter((b) => typeof b === 'string' && b !== '');
  let best: string | null = null;
  let bestScore = 0;
  for (const b of list) {
    const s = expansionBranchScore(b, expansion);
    if (s > bestScore) {
      best = b;
      bestScore = s;
    }
  }
  return best ?? (defaultBranch || null) ?? list[0] ?? null;
}

export function chooseRepoBranch(args: {
  branches?: readonly string[] | null;
  defaultBranch?: string | null;
  expansion?: unknown;
  urlHint?: string | null;
  preferredRef?: string | null;
}): string | null {
  const branches = args.branches ?? [];
  if (args.preferredRef && branches.includes(args.preferredRef)) return args.preferredRef;
  return matchBranchHint(args.urlHint, branches) ?? pickExpansionBranch(branches, args.expansion, args.defaultBranch);
}

export function guessRepoRef(args: { expansion?: unknown; urlHint?: string | null }): string {
  const hint = typeof args.urlHint === 'string' ? args.urlHint.trim().replace(/\/+$/, '') : '';
  if (hint) return hint;
  return RepoBranchAliases[normalizeExpansionKey(args.expansion)]?.[0] ?? 'main';
}

export function addonGitRef(entry: { localGitRef?: unknown; custom_fields?: { git_ref?: unknown; gitRef?: unknown } } | null | undefined): string | null {
  const pick = [entry?.localGitRef, entry?.custom_fields?.git_ref, entry?.custom_fields?.gitRef].find((v) => typeof v === 'string' && v !== '');
  return (pick as string | undefined) ?? null;
}

export async function resolveRepoDownloadTarget(
  inspect: InspectRepo,
  args: { url: string; gitRef?: string | null; expansion?: unknown },
): Promise<RepoDownloadTarget> {
  const parsed = parseGitHubUrl(args.url);
  if (!parsed) throw new Error('Invalid GitHub URL format');
  if (args.gitRef) return { owner: parsed.owner, repo: parsed.repo, gitRef: args.gitRef, defaultBranch: null, branches: [] };
  const info = await inspect(parsed.owner, parsed.repo);
  const branches = Array.isArray(info?.branches) ? info.branches : [];
  const defaultBranch = info?.defaultBranch ?? null;
  const gitRef = chooseRepoBranch({ branches, defaultBranch, expansion: args.expansion, urlHint: parsed.urlRefHint });
  if (!gitRef) throw new Error('Could not determine which GitHub branch to download.');
  return { owner: parsed.owner, repo: parsed.repo, gitRef, defaultBranch, branches };
}

// "owner/repo" in lower case, the identity of a repository across links.
export function repoIdentity(url: unknown): string | null {
  const parsed = parseGitHubUrl(url);
  return parsed ? `${parsed.owner}/${parsed.repo}`.toLowerCase() : null;
}

function catalogRepoLinks(addon: CatalogAddon): unknown[] {
  const f = addon.custom_fields ?? {};
  return [f.website_link, f.github_url, f.repo_url];
}

export function findCatalogAddonForRepo(catalogue: readonly CatalogAddon[] | null | undefined, url: unknown): CatalogAddon | null {
  const wanted = repoIdentity(url);
  if (!wanted || !catalogue) return null;
  return catalogue.find((a) => !a.customAddon && catalogRepoLinks(a).some((link) => repoIdentity(link) === wanted)) ?? null;
}

// One pass over the catalogue, for callers that look up many repositories.
export function indexCatalogByRepo(catalogue: readonly CatalogAddon[]): Map<string, CatalogAddon> {
  const index = new Map<string, CatalogAddon>();
  for (const addon of catalogue) {
    if (addon.customAddon) continue;
    for (const link of catalogRepoLinks(addon)) {
      const id = repoIdentity(link);
      if (id && !index.has(id)) index.set(id, addon);
    }
  }
  return index;
}

export function mergeCatalogIntoRepoEntry<E extends Record<string, unknown>>(entry: E, addon: CatalogAddon): E & { catalogMatched: true } {
  const fields = addon.custom_fields ?? {};
  const ownFields = (entry['custom_fields'] ?? {}) as Record<string, unknown>;
  const pick = (...values: unknown[]) => values.find((v) => v !== undefined && v !== null && v !== '');
  return {
    ...entry,
    featured_image: pick(addon.featured_image, entry['featured_image']) ?? 'public/default-image.jpg',
    post_author: pick(addon.post_author, addon.author_id, entry['post_author']),
    author_id: pick(addon.author_id, addon.post_author, entry['author_id']),
    custom_fields: {
      ...ownFields,
      ...(fields.creator ? { creator: fields.creator } : {}),
      ...(fields.iam_creator !== undefined && fields.iam_creator !== null ? { iam_creator: fields.iam_creator } : {}),
      catalog_id: String(addon.id),
    },
    catalogMatched: true,
  };
}
