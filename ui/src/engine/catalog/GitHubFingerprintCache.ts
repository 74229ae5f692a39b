// A short-lived cache in front of the github_fingerprint command: 300 s for a known fingerprint,
// 60 s for an unknown one or a failure. The addons page's own checks and the background passes keep
// known fingerprints only, so a repository that failed once is asked again at the next check.
import type { RepoFingerprint } from './types';

export type FingerprintFn = (owner: string, repo: string, gitRef?: string) => Promise<RepoFingerprint | null | undefined>;
export type CachedFingerprintFn = (owner: string, repo: string, gitRef?: string | null) => Promise<RepoFingerprint>;

export const FINGERPRINT_TTL_MS = 300_000;
export const FINGERPRINT_MISS_TTL_MS = 60_000;

const UNKNOWN: RepoFingerprint = { type: 'unknown', value: null };

export type MissPolicy = 'remember-misses' | 'values-only';

export class GitHubFingerprintCache {
  private readonly entries = new Map<string, { ts: number; value: RepoFingerprint }>();

  constructor(
    private readonly now: () => number = Date.now,
    private readonly misses: MissPolicy = 'remember-misses',
  ) {}

  clear(): void {
    this.entries.clear();
  }

  wrap<F>(fn: F): F extends FingerprintFn ? CachedFingerprintFn : F;
  wrap(fn: unknown): unknown {
    if (typeof fn !== 'function') return fn;
    const call = fn as FingerprintFn;
    return async (owner: string, repo: string, gitRef?: string | null): Promise<RepoFingerprint> => {
      const o = String(owner ?? '').trim();
      const r = String(repo ?? '').trim().replace(/\.git$/i, '');
      const ref = typeof gitRef === 'string' ? gitRef.trim() : '';
      const key = `${o}/${r}@${ref || 'default'}`;
      const cached = this.entries.get(key);
      if (cached) {
        const age = this.now() - cached.ts;
        if (age < (cached.value.value ? FINGERPRINT_TTL_MS : FINGERPRINT_MISS_TTL_MS)) return cached.value;
      }
      let result: RepoFingerprint | null | undefined;
      try {
        result = await call(o, r, ref || undefined);
      } catch {
        result = { ...UNKNOWN };
      }
      const value = result ?? { ...UNKNOWN };
      if (value.value || this.misses === 'remember-misses') this.entries.set(key, { ts: this.now(), value });
      return value;
    };
  }
}
