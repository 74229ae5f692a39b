// The stored user and the profile answer, checked before the shell keeps them.
import { conform, isRecord, type Shape } from '../../engine/records/conform';
import type { AppUser } from './user';

const USER: Shape = {
  id: 'textOrNumber',
  username: 'text',
  display_name: 'text',
  name: 'text',
  email: 'text',
  user_email: 'text',
  avatar_url: 'text',
  isGuest: 'bool',
  meta: 'object',
};

// Null for anything that is not an object with an id.
export function conformUser(raw: unknown): AppUser | null {
  if (!isRecord(raw)) return null;
  const user = conform<AppUser>(raw, USER);
  return user.id === undefined || user.id === null || user.id === '' ? null : user;
}
