// A catalogue addon as the backend sends it; only the members the page reads are typed.
export type FolderPair = [string, string | number];

export interface CatalogCustomFields {
  version?: string;
  file?: string;
  folder_list?: FolderPair[] | unknown;
  title_toc?: string;
  website_link?: string;
  github_url?: string;
  repo_url?: string;
  git_ref?: string;
  gitRef?: string;
  variation?: string | number;
  has_variations?: unknown;
  summary?: string;
  creator?: string;
  iam_creator?: string | null;
  [key: string]: unknown;
}

export interface CatalogAddon {
  id: number;
  title?: string | { rendered?: string };
  name?: string;
  content?: string | { rendered?: string };
  featured_image?: string;
  author_name?: string;
  author?: string | number;
  post_author?: unknown;
  author_id?: unknown;
  categories?: unknown;
  addon_categories?: unknown;
  customAddon?: boolean;
  custom_fields?: CatalogCustomFields;
  [key: string]: unknown;
}

export interface CatalogPage {
  data: CatalogAddon[];
  totalPages: number;
  totalCount: number;
}

// The answer of github_fingerprint: a short commit hash, a release tag, or nothing known.
export interface RepoFingerprint {
  type: 'commit' | 'release' | 'unknown' | string;
  value: string | null;
  [key: string]: unknown;
}

// The folder names of an addon's folder list, main folders flagged "1".
// Anything that may carry a catalogue folder list: a catalogue addon, an installed entry, a record.
export type WithFolderList = { custom_fields?: { folder_list?: unknown } | Record<string, unknown> };

export function folderPairs(addon: WithFolderList | null | undefined): Array<{ name: string; main: boolean }> {
  const list = (addon?.custom_fields as { folder_list?: unknown } | undefined)?.folder_list;
  if (!Array.isArray(list)) return [];
  const out: Array<{ name: string; main: boolean }> = [];
  for (const pair of list) {
    if (!Array.isArray(pair) || typeof pair[0] !== 'string') continue;
    out.push({ name: pair[0], main: String(pair[1]) === '1' });
  }
  return out;
}

// The last path segment of the addon's archive URL: the stored file name.
export function archiveFileName(url: unknown): string {
  if (typeof url !== 'string' || !url) return '';
  const path = url.split(/[?#]/)[0] ?? '';
  return path.split('/').filter(Boolean).pop() ?? '';
}
