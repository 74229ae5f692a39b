// GitHub fingerprints for background passes: answers with a value are kept five minutes.
import type { RepoFingerprint } from '../catalog/types';

export const SILENT_FINGERPRINT_TTL_MS = 300_000;

export function silentFingerprint(ask: (owner: string, repo: string, gitRef: string | null) => Promise<unknown>, now: () => number = Date.now) {
  const cache = new Map<string, { at: number; value: RepoFingerprint }>();
  return async (owner: string, repo: string, gitRef?: string | null): Promise<RepoFingerprint> => {
    const o = String(owner ?? '').trim();
    const r = String(repo ?? '').trim().replace(/\.git$/i, '');
    const ref = typeof gitRef === 'string' ? gitRef.trim() : '';
    const key = `${o}/${r}@${ref || 'default'}`;
    const held = cache.get(key);
    if (held && now() - held.at < SILENT_FINGERPRINT_TTL_MS) return held.value;
    try {
      const answer = (await ask(o, r, ref || null)) as RepoFingerprint | null;
      const value: RepoFingerprint = answer && typeof answer === 'object' ? answer : { type: 'unknown', value: null };
      if (value.value) cache.set(key, { at: now(), value });
      return value;
    } catch (error) {
      console.error('[SilentUpdates] GitHub fingerprint failed:', error);
      return { type: 'unknown', value: null };
    }
  };
}
