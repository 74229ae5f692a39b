// GitHub fingerprints for background passes, under the addons page's rule: an answer with a value
// is kept five minutes, an unknown answer or a failure is asked again at the next check.
import { GitHubFingerprintCache } from '../catalog/GitHubFingerprintCache';
import type { RepoFingerprint } from '../catalog/types';

export function silentFingerprint(ask: (owner: string, repo: string, gitRef: string | null) => Promise<unknown>, now: () => number = Date.now) {
  return new GitHubFingerprintCache(now, 'values-only').wrap(async (owner: string, repo: string, gitRef?: string): Promise<RepoFingerprint | null> => {
    try {
      const answer = await ask(owner, repo, gitRef ?? null);
      return answer && typeof answer === 'object' ? (answer as RepoFingerprint) : null;
    } catch (error) {
      console.error('[SilentUpdates] GitHub fingerprint failed:', error);
      throw error;
    }
  });
}
