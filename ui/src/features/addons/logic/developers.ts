// The owner and developers of an addon, from the prefixed custom fields of its post type.
import { parseSerializedPHPArray } from '../../../engine/install/family';
import { mapWithLimit } from '../../../engine/mapWithLimit';
import { decodeEntities } from './text';

const PREFIXES: Record<string, string> = {
  'vanilla-addons': 'v_',
  'tbc-addons': 't_',
  'wotlk-addons': 'w_',
  'cata-addons': 'c_',
  'mop-addons': 'm_',
  'legion-addons': 'l_',
};

export const NO_AVATAR = 'public/no-avatar.jpg';

export const fieldPrefix = (postType: unknown) => PREFIXES[String(postType ?? '')] ?? '';

function field(addon: Record<string, unknown>, name: string): unknown {
  const prefixed = `${fieldPrefix(addon['post_type'])}${name}`;
  const fields = (addon['custom_fields'] ?? {}) as Record<string, unknown>;
  return fields[prefixed] ?? addon[prefixed];
}

// An owner without a name answers an empty name; the view shows its own word for it.
export function addonOwner(addon: Record<string, unknown>): { avatar: string; name: string } {
  if (String(field(addon, 'iam_creator') ?? '') === '1') {
    const avatar = addon['author_avatar_url'];
    const name = addon['author_name'];
    return { avatar: typeof avatar === 'string' && avatar ? avatar : NO_AVATAR, name: typeof name === 'string' && name ? name : '' };
  }
  const creator = field(addon, 'creator');
  return { avatar: NO_AVATAR, name: typeof creator === 'string' && creator ? decodeEntities(creator) : '' };
}

// The user ids of the serialized PHP array: its values, never its index numbers.
export function developerIds(addon: Record<string, unknown>): number[] {
  const ids = parseSerializedPHPArray(field(addon, 'developers'))
    .map((v) => Number.parseInt(String(v), 10))
    .filter((n) => Number.isInteger(n) && n > 0);
  return [...new Set(ids)];
}

// An addon may name dozens of developers and each look-up is a request of its own: a few at a time.
export const DEVELOPER_LOOKUPS_AT_ONCE = 4;

// The users that answered, in the order of `ids`; a failed look-up is logged and left out.
export async function lookUpDevelopers<U>(ids: readonly number[], fetchUser: (id: number) => Promise<U>): Promise<U[]> {
  const answers = await mapWithLimit(ids, DEVELOPER_LOOKUPS_AT_ONCE, (id) =>
    fetchUser(id).catch((error: unknown) => {
      console.warn('[Kestrova] Developer look-up failed:', id, error);
      return null;
    }),
  );
  return answers.filter((user): user is U => user !== null);
}
