// Backend news posts as the page shows them. Titles and excerpts are remote HTML: they are
// sanitised and reduced to plain text, never inserted as markup.
import { htmlToPlainText } from '../../shell/outsideHtml';

export interface NewsItem {
  id: number;
  title: string;
  excerpt: string;
  date: string;
  dateLabel: string;
  link: string;
  imageUrl: string;
  categories: unknown[];
}

export function newsDateLabel(date: unknown): string {
  if (typeof date !== 'string' || date === '') return '';
  const parsed = new Date(date);
  if (Number.isNaN(parsed.getTime())) return '';
  return parsed.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
}

type Media = { code?: unknown; source_url?: unknown; media_details?: { sizes?: Record<string, { source_url?: unknown } | undefined> } };

export function featuredImageUrl(post: { _embedded?: Record<string, unknown> }): string {
  const list = post._embedded?.['wp:featuredmedia'];
  const media = (Array.isArray(list) ? list[0] : undefined) as Media | undefined;
  if (!media || typeof media !== 'object' || media.code !== undefined) return '';
  const sizes = media.media_details?.sizes ?? {};
  for (const size of ['medium_large', 'large', 'medium']) {
    const url = sizes[size]?.source_url;
    if (typeof url === 'string' && url) return url;
  }
  return typeof media.source_url === 'string' ? media.source_url : '';
}

type Post = {
  id?: unknown;
  date?: unknown;
  link?: unknown;
  title?: { rendered?: unknown };
  excerpt?: { rendered?: unknown };
  categories?: unknown;
  _embedded?: Record<string, unknown>;
};

export function toNewsItem(raw: unknown): NewsItem {
  const post = (raw ?? {}) as Post;
  const id = Number(post.id);
  return {
    id: Number.isFinite(id) ? id : 0,
    title: htmlToPlainText(post.title?.rendered),
    excerpt: htmlToPlainText(post.excerpt?.rendered),
    date: typeof post.date === 'string' ? post.date : '',
    dateLabel: newsDateLabel(post.date),
    link: typeof post.link === 'string' ? post.link.trim() : '',
    imageUrl: featuredImageUrl(post),
    categories: Array.isArray(post.categories) ? post.categories : [],
  };
}

// The article page is parsed in an inert document: nothing in it runs or reaches the page.
// Only an https picture address is taken.
export function extractOgImage(html: string): string {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const meta = [...doc.querySelectorAll('meta[property]')].find((m) => m.getAttribute('property') === 'og:image');
  const content = meta?.getAttribute('content')?.trim() ?? '';
  if (!content) return '';
  try {
    return new URL(content).protocol === 'https:' ? content : '';
  } catch {
    return '';
  }
}
