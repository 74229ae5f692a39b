import { describe, expect, it } from 'vitest';
import { htmlToPlainText as cleanText } from '../../shell/outsideHtml';
import { buildRelease, fetchReleases, formatReleaseDate, selectReleases } from './changelog';

const post = (id: number, type: string | undefined, improvements: string, extra: Record<string, unknown> = {}) => ({
  id,
  date: '2025-03-05T10:00:00',
  title: { rendered: `Version ${id}` },
  meta_box: { changelog_version: `1.${id}`, changelog_type: type, changelog_improvements: improvements, ...extra },
});

describe('changelog', () => {
  it('cleans remote text: tags and scripts go, entities decode, white space collapses', () => {
    expect(cleanText('<b>Fixed</b>&nbsp;crash &amp; &LT;hang&gt;  in   &quot;x&quot; &#039;y&apos;')).toBe('Fixed crash & <hang> in "x" \'y\'');
    expect(cleanText('<img src=x onerror="alert(1)">ok<script>alert(2)</script>')).toBe('ok');
    expect(cleanText(null)).toBe('');
  });

  it('builds a release with fallbacks for version, type and changes', () => {
    expect(buildRelease(post(7, undefined, 'One\r\n\n <i>Two</i> \n'))).toEqual({
      id: 7,
      version: '1.7',
      date: '5 March 2025',
      type: 'app',
      changes: [{ description: 'One' }, { description: 'Two' }],
    });
    expect(buildRelease({ id: 9, title: { rendered: '<span>Nine</span>' } }).version).toBe('Nine');
    expect(buildRelease({ id: 9 }).version).toBe('9');
    expect(buildRelease({}).version).toBe('unknown');
  });

  it('keeps the first five "app" releases that have changes, in answer order', () => {
    const posts = [
      post(1, 'app', 'a'),
      post(2, 'website', 'b'),
      post(3, 'app', ''),
      post(4, 'app', 'c'),
      post(5, 'app', 'd'),
      post(6, 'website', 'e'),
      post(7, 'app', 'f'),
      post(8, 'app', 'g'),
      post(9, 'app', 'h'),
    ];
    expect(selectReleases(posts).map((r) => r.id)).toEqual([1, 4, 5, 7, 8]);
  });

  it('formats dates as British day, month and year; unparsable text is shown as given', () => {
    const cases: Array<[string, string]> = [
      ['2025-03-05', '5 March 2025'],
      ['2024-12-31', '31 December 2024'],
      ['next spring', 'next spring'],
      ['', ''],
    ];
    for (const [given, shown] of cases) expect(formatReleaseDate(given)).toBe(shown);
    expect(buildRelease(post(1, 'app', 'x', { changelog_date: '2025-01-02' })).date).toBe('2 January 2025');
  });

  it('rejects bad statuses and non-list answers', async () => {
    const answer = (status: number, body: unknown) => (async () => ({ status, json: async () => body })) as unknown as typeof fetch;
    await expect(fetchReleases('https://b', answer(503, []))).rejects.toThrow('Failed to load changelog (503)');
    await expect(fetchReleases('https://b', answer(200, { code: 'x' }))).rejects.toThrow('Invalid changelog response');
    await expect(fetchReleases('https://b', answer(200, [post(1, 'app', 'x')]))).resolves.toHaveLength(1);
  });
});
