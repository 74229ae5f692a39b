import { describe, expect, it, vi } from 'vitest';
import { CHANGELOG_PAGE, parseChangelog } from './changelog';
import { addonOwner, DEVELOPER_LOOKUPS_AT_ONCE, developerIds, lookUpDevelopers } from './developers';
import { MAX_CODE_IDS, TooManyIdsError, makeExportCode, parseExportCode, toggleExportChoice } from './exportCodes';
import { initialImage, onImageError, onSourceChange } from '../../../components/imageRetry';
import { normalizeTitle } from './text';

describe('export and import codes', () => {
  const b64 = (text: string) => btoa(text);
  it('the export of 12 and 34 is the base64 text of [12,34] and reads back', () => {
    expect(makeExportCode([12, '34', 0, -3, 'x'])).toBe(b64('[12,34]'));
    expect(parseExportCode(`  ${b64('[12,34]')}\n`)).toEqual([12, 34]);
  });

  it.each([
    ['an empty array', b64('[]')],
    ['an object', b64('{"a":1}')],
    ['only zero and negative ids', b64('[0,-4]')],
    ['not base64', '%%%'],
    ['not JSON', b64('[12,')],
  ])('refuses %s', (_name, code) => {
    expect(() => parseExportCode(code)).toThrow('Invalid code');
  });

  it('accepts exactly 200 ids and drops non-positive entries', () => {
    expect(parseExportCode(b64(JSON.stringify(Array.from({ length: 200 }, (_, i) => i + 1))))).toHaveLength(200);
    expect(parseExportCode(b64('[5,"7",0,null]'))).toEqual([5, 7]);
  });

  const ids = (n: number) => Array.from({ length: n }, (_, i) => i + 1);

  // Whatever the export makes, the import takes back; beyond the bound both refuse alike.
  it.each([1, 199, 200, 201, 450])('an export of %i addons either comes back whole or is never made', (n) => {
    let code: string | null = null;
    try {
      code = makeExportCode(ids(n));
    } catch (error) {
      expect(error).toBeInstanceOf(TooManyIdsError);
      expect((error as TooManyIdsError).count).toBe(n);
    }
    if (code !== null) expect(parseExportCode(code)).toEqual(ids(n));
    expect(code !== null).toBe(n <= MAX_CODE_IDS);
  });

  it('refuses a code of 201 ids, however it was made, naming the bound rather than calling it invalid', () => {
    const error = (() => {
      try {
        parseExportCode(b64(JSON.stringify(ids(201))));
      } catch (e) {
        return e;
      }
    })();
    expect(error).toBeInstanceOf(TooManyIdsError);
    expect(error).toMatchObject({ count: 201 });
  });

  it('the export choice stops taking addons at the bound, and one taken off makes room again', () => {
    const full = ids(MAX_CODE_IDS);
    expect(toggleExportChoice(full, 999)).toEqual(full);
    expect(toggleExportChoice(full, 7)).toHaveLength(MAX_CODE_IDS - 1);
    expect(toggleExportChoice(toggleExportChoice(full, 7), 999)).toHaveLength(MAX_CODE_IDS);
    expect(toggleExportChoice([1], 2)).toEqual([1, 2]);
  });
});

describe('changelog', () => {
  it('an object of entries is shown in the order of its values, with positional versions and field fallbacks', () => {
    const raw = JSON.stringify({
      b: { addon_version: '2.0', released: '2024-02-01', changes: ['one', 'two'] },
      a: 'Plain text entry',
      c: { notes: 'Only notes' },
      d: { date: '2020-01-01' },
      e: { ver: '0.9', body: '<p>x</p>' },
    });
    expect(parseChangelog(raw)).toEqual([
      { version: '2.0', date: '2024-02-01', html: 'one<br>two' },
      { version: 'Version 2', date: '', html: 'Plain text entry' },
      { version: 'Version 3', date: '', html: 'Only notes' },
      { version: '0.9', date: '', html: '<p>x</p>' },
    ]);
  });

  it.each([['not json {'], [''], [null], [42]])('%j gives no entries', (raw) => {
    expect(parseChangelog(raw)).toEqual([]);
  });

  it('with 25 entries "Load More" is offered twice', () => {
    const entries = parseChangelog(Array.from({ length: 25 }, (_, i) => ({ version: `1.${i}`, html: 'x' })));
    let shown = CHANGELOG_PAGE;
    let offers = 0;
    while (shown < entries.length) (offers++, (shown += CHANGELOG_PAGE));
    expect(offers).toBe(2);
  });
});

describe('developers', () => {
  it('takes the values of the serialized array, not its index numbers', () => {
    const addon = { post_type: 'wotlk-addons', custom_fields: { w_developers: 'a:3:{i:0;s:2:"15";i:1;i:27;i:2;s:2:"15";}' } };
    expect(developerIds(addon)).toEqual([15, 27]);
  });

  it.each([
    ['another prefix', { post_type: 'tbc-addons', custom_fields: { w_developers: 'a:1:{i:0;i:9;}' } }, []],
    ['zero and garbage', { post_type: 'mop-addons', custom_fields: { m_developers: 'a:2:{i:0;i:0;i:1;s:1:"x";}' } }, []],
    ['not serialized', { post_type: 'cata-addons', custom_fields: { c_developers: '15,27' } }, []],
  ])('%s', (_name, addon, ids) => {
    expect(developerIds(addon)).toEqual(ids);
  });

  it.each([
    [{ post_type: 'wotlk-addons', custom_fields: { w_iam_creator: '1' }, author_name: 'Poster', author_avatar_url: 'https://a/p.png' }, { avatar: 'https://a/p.png', name: 'Poster' }],
    [{ post_type: 'wotlk-addons', custom_fields: { w_iam_creator: '1' } }, { avatar: 'public/no-avatar.jpg', name: '' }],
    [{ post_type: 'wotlk-addons', custom_fields: { w_creator: 'Tom &amp; Jerry' } }, { avatar: 'public/no-avatar.jpg', name: 'Tom & Jerry' }],
  ])('owner %#', (addon, owner) => {
    expect(addonOwner(addon)).toEqual(owner);
  });

  it('looks thirty developers up a few at a time, keeps their order and skips the failures', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const ids = Array.from({ length: 30 }, (_, i) => i + 1);
    const waiting: Array<() => void> = [];
    let pending = 0;
    let most = 0;
    const fetchUser = (id: number) =>
      new Promise<{ id: number }>((resolve, reject) => {
        pending++;
        most = Math.max(most, pending);
        waiting.push(() => {
          pending--;
          if (id % 7 === 0) reject(new Error('gone'));
          else resolve({ id });
        });
      });
    const done = lookUpDevelopers(ids, fetchUser);
    // Answers come back in reverse, a batch at a time, so no look-up finishes in call order.
    while (waiting.length > 0) {
      for (const answer of waiting.splice(0).reverse()) answer();
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    const users = await done;
    expect(most).toBe(DEVELOPER_LOOKUPS_AT_ONCE);
    expect(users.map((u) => u.id)).toEqual(ids.filter((id) => id % 7 !== 0));
    expect(warn).toHaveBeenCalledTimes(4);
    warn.mockRestore();
  });
});

describe('image retry', () => {
  it('retries once with a cache-busting member, then shows the fallback', () => {
    let s = initialImage('https://cdn/x.png?size=2');
    s = onImageError(s, 'public/default-image.jpg', 111);
    expect(s.shown).toBe('https://cdn/x.png?size=2&cb=111');
    s = onImageError(s, 'public/default-image.jpg', 222);
    expect(s.shown).toBe('public/default-image.jpg');
    expect(onImageError(s, 'public/default-image.jpg', 333)).toBe(s);
    expect(onImageError(initialImage('https://cdn/y.png'), 'f', 5).shown).toBe('https://cdn/y.png?cb=5');
  });

  it('a new address starts over only while no retry has happened', () => {
    const fresh = initialImage('a.png');
    expect(onSourceChange(fresh, 'b.png')).toEqual(initialImage('b.png'));
    const retried = onImageError(fresh, 'f', 1);
    expect(onSourceChange(retried, 'b.png')).toBe(retried);
    expect(onSourceChange(retried, 'a.png')).toBe(retried);
  });
});

describe('page title key', () => {
  it.each([
    ['|cff00ff00Bagnon|r', 'bagnon'],
    ['Ace3', ''],
    ['DBM - Ace3 Core', 'dbm core'],
    ['Questie Classic v7.2.1', 'questie'],
    ['WeakAuras 2024', 'weakauras'],
    ['|TInterface\\Icons\\x:16|tAtlas Loot', 'atlas loot'],
    ['Bob&#8217;s &lt;Bags&gt;', "bob's bags"],
    ['Tom – ', 'tom –'],
  ])('%j → %j', (title, key) => {
    expect(normalizeTitle(title)).toBe(key);
  });
});
