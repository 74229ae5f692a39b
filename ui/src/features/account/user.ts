export interface AppUser {
  id?: number | string | null;
  isGuest?: boolean;
  [key: string]: unknown;
}

// Restoring the stored user or guest has its own issue; until then nobody is signed in at start.
export async function runUserBootstrap(): Promise<AppUser | null> {
  return null;
}
