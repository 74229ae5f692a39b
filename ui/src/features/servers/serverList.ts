import type { AppUser } from '../account/user';

export interface ServerEntry {
  s_id?: string | number | null;
  [key: string]: unknown;
}

// The servers store has its own issue. Until it lands the list cannot be read, which the
// default route treats as a failed load (it never rewrites the stored start page on that).
export async function loadUserServers(_user: AppUser): Promise<ServerEntry[]> {
  throw new Error('The servers store is not available yet');
}
