// Addresses of the service's own site, used for links that open in the desktop browser.
import { BACKEND_URL } from '../generated/buildSettings';

export const SITE_URL = BACKEND_URL.replace(/\/+$/, '') || 'https://kestrova.app';
export const COMMUNITY_INVITE_URL = 'https://discord.gg/kestrova';

export const siteLink = (path: string): string => `${SITE_URL}${path}`;
