// The GitHub checks a background scan uses for addons served from a repository, bound to the
// server's expansion for the branch when the entry names none.
import type { RepoFingerprint } from '../catalog/types';
import { addonGitRef, parseGitHubUrl, type RepoDownloadTarget } from '../github/GitHubRepoHelpers';
import type { InstalledAddonEntry } from '../scan/types';

export interface OutdatedCheckDeps {
  fingerprint(owner: string, repo: string, gitRef?: string | null): Promise<RepoFingerprint>;
  resolveTarget(args: { url: string; expansion?: unknown }): Promise<RepoDownloadTarget>;
}

const isGitHubWeb = (url: string) => {
  try {
    const host = new URL(url).hostname.toLowerCase();
    return host === 'github.com' || host === 'www.github.com';
  } catch {
    return false;
  }
};

export function outdatedCheck(deps: OutdatedCheckDeps, expansion: string, repository: boolean) {
  return async (entry: InstalledAddonEntry): Promise<boolean> => {
    try {
      const fields = entry.custom_fields ?? {};
      const link = String((repository ? fields.repo_url || fields.website_link : fields.website_link) ?? '');
      if (!link || !isGitHubWeb(link) || !entry.localGitFingerprint) return false;
      const parsed = parseGitHubUrl(link);
      if (!parsed) return false;
      const ref = addonGitRef(entry) ?? (await deps.resolveTarget({ url: link, expansion })).gitRef;
      const answer = await deps.fingerprint(parsed.owner, parsed.repo, ref);
      return Boolean(answer.value) && answer.value !== entry.localGitFingerprint;
    } catch (error) {
      console.error('[SilentUpdates] Update check failed:', error);
      return false;
    }
  };
}
