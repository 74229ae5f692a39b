// The account card of the settings page: the guest's own card, or the signed-in user's record
// from the backend.
import { isSuccessStatus, jsonBody, type HttpSend } from '../account/backendHttp';
import type { AppUser } from '../account/user';
import type { TranslateFn } from './settingsModel';

export const NO_AVATAR = 'public/no-avatar.jpg';

export interface AccountCard {
  avatar: string;
  name: string;
  username: string;
  email: string;
}

export interface AccountCardDeps {
  retrieveToken(): Promise<unknown>;
  getBackendUrl(): Promise<string>;
  http: HttpSend;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

export async function loadAccountCard(
  user: AppUser,
  deps: AccountCardDeps,
  t: TranslateFn,
): Promise<{ card: AccountCard; toast?: string }> {
  if (user.isGuest === true) {
    return { card: { avatar: NO_AVATAR, name: text(user.display_name) || text(user.username) || t('login.guestUser'), username: text(user.username), email: '' } };
  }
  const fallback: AccountCard = { avatar: NO_AVATAR, name: text(user.display_name) || text(user.username), username: text(user.username), email: text(user.email) };
  const answer = (await deps.retrieveToken().catch(() => null)) as { success?: boolean; token?: string } | null;
  if (!answer?.success || !answer.token) return { card: fallback, toast: t('toasts.failedToRetrieveToken') };
  try {
    const base = await deps.getBackendUrl();
    const response = await deps.http({
      method: 'GET',
      url: `${base}/wp-json/wp/v2/users/${String(user.id)}`,
      headers: { Authorization: `Bearer ${answer.token}` },
    });
    if (!isSuccessStatus(response.status)) throw new Error(`HTTP ${response.status}`);
    const record = jsonBody(response.data);
    if (!record || Object.keys(record).length === 0) return { card: fallback, toast: t('toasts.failedToRetrieveUserDetails') };
    const meta = (record.meta ?? {}) as { avatar?: unknown };
    const metaAvatar = Array.isArray(meta.avatar) ? meta.avatar[0] : meta.avatar;
    return {
      card: {
        avatar: text(record.avatar_url) || text(metaAvatar) || NO_AVATAR,
        name: text(record.display_name) || text(user.username),
        username: text(record.username) || text(record.slug) || text(user.username),
        email: text(record.email),
      },
    };
  } catch (error) {
    console.error('Error fetching user details:', error);
    return { card: fallback, toast: t('toasts.errorFetchingUserDetails') };
  }
}
