// The application's release history from the backend's changelog posts.
import { htmlToPlainText } from '../../shell/outsideHtml';

export interface ChangelogRelease {
  id: string | number;
  version: string;
  date: string;
  type: string;
  changes: Array<{ description: string }>;
}

export const CHANGELOG_PATH = '/wp-json/wp/v2/changelog?per_page=20&orderby=date&order=desc';
export const MAX_RELEASES = 5;

type Post = {
  id?: unknown;
  date?: unknown;
  title?: { rendered?: unknown };
  meta_box?: { changelog_version?: unknown; changelog_type?: unknown; changelog_improvements?: unknown; changelog_date?: unknown };
};

export function buildRelease(raw: unknown): ChangelogRelease {
  const post = (raw ?? {}) as Post;
  const meta = post.meta_box ?? {};
  const version = htmlToPlainText(meta.changelog_version) || htmlToPlainText(post.title?.rendered);
  const hasId = post.id !== undefined && post.id !== null && post.id !== '';
  const improvements = meta.changelog_improvements === undefined || meta.changelog_improvements === null ? '' : String(meta.changelog_improvements);
  return {
    id: hasId ? (post.id as string | number) : version,
    version: version || (hasId ? String(post.id) : 'unknown'),
    date: formatReleaseDate(releaseDateText(post)),
    type: htmlToPlainText(meta.changelog_type) || 'app',
    changes: improvements
      .split(/\r?\n/)
      .map(htmlToPlainText)
      .filter((line) => line !== '')
      .map((description) => ({ description })),
  };
}

function releaseDateText(post: Post): string {
  const given = post.meta_box?.changelog_date;
  if (typeof given === 'string' && given.trim() !== '') return given.trim();
  return typeof post.date === 'string' ? post.date.slice(0, 10) : '';
}

// A day is read as local midnight and written the British way ("5 March 2025").
export function formatReleaseDate(text: string): string {
  if (!text) return '';
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  const date = day ? new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3])) : new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  return date.toLocaleDateString('en-GB', { day: 'numeric', month: 'long', year: 'numeric' });
}

export function selectReleases(posts: unknown[]): ChangelogRelease[] {
  return posts
    .map(buildRelease)
    .filter((r) => r.type === 'app' && r.changes.length > 0)
    .slice(0, MAX_RELEASES);
}

export async function fetchReleases(base: string, fetchFn: typeof fetch = fetch): Promise<ChangelogRelease[]> {
  const response = await fetchFn(`${base}${CHANGELOG_PATH}`, { cache: 'no-store' });
  if (response.status < 200 || response.status > 299) throw new Error(`Failed to load changelog (${response.status})`);
  const body: unknown = await response.json();
  if (!Array.isArray(body)) throw new Error('Invalid changelog response');
  return selectReleases(body);
}
