// Catalogue addons as the backend sends them, checked where they enter the page.
import { asText, conform, isRecord, listOf, objectOf, positiveId, type Shape } from '../records/conform';
import type { CatalogAddon } from './types';

const named = (value: unknown) => {
  if (typeof value === 'string') return value;
  if (!isRecord(value)) return undefined;
  const name = asText(value.name);
  return name === undefined ? undefined : { ...value, name };
};

const folderPair = (value: unknown) => {
  if (!Array.isArray(value) || typeof value[0] !== 'string') return undefined;
  const flag = value[1];
  return [value[0], typeof flag === 'string' || typeof flag === 'number' ? flag : '0'];
};

const screenshot = (value: unknown) => (typeof value === 'string' ? value : isRecord(value) && typeof value.url === 'string' ? value : undefined);

const CUSTOM_FIELDS: Shape = {
  version: 'text',
  file: 'text',
  folder_list: listOf(folderPair),
  title_toc: 'text',
  website_link: 'text',
  github_url: 'text',
  repo_url: 'text',
  git_ref: 'text',
  gitRef: 'text',
  variation: 'textOrNumber',
  has_variations: (v) => (Array.isArray(v) ? v.filter((id) => typeof id === 'string' || typeof id === 'number') : asText(v)),
  installs: 'textOrNumber',
  post_modified: 'text',
  post_date: 'text',
  screenshots: listOf(screenshot),
  summary: 'text',
  creator: 'text',
  iam_creator: 'textOrNumber',
};

const ADDON: Shape = {
  title: 'rendered',
  content: 'rendered',
  name: 'text',
  date: 'text',
  modified: 'text',
  featured_image: 'text',
  featured_media: 'textOrNumber',
  author_name: 'text',
  author: 'textOrNumber',
  post_author: 'textOrNumber',
  author_id: 'textOrNumber',
  author_avatar_url: 'text',
  addon_categories: (v) => (Array.isArray(v) ? v.map(named).filter((c) => c !== undefined) : asText(v)),
  categories: listOf(named),
  post_type: 'text',
  type: 'text',
  link: 'text',
  status: 'text',
  isServerSpecific: 'bool',
  custom_fields: objectOf(CUSTOM_FIELDS),
};

// An addon with the members the pages read in the types they read them; null when it is not an
// object or has no usable id.
export function normalizeCatalogAddon(raw: unknown): CatalogAddon | null {
  if (!isRecord(raw)) return null;
  const id = positiveId(raw.id);
  if (id === null) return null;
  return { ...conform<CatalogAddon>(raw, ADDON), id };
}

export function normalizeCatalogList(raw: unknown): CatalogAddon[] {
  if (!Array.isArray(raw)) return [];
  return raw.map(normalizeCatalogAddon).filter((a): a is CatalogAddon => a !== null);
}
