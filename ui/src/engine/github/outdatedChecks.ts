// The GitHub checks of addons served from a repository: the remote fingerprint is asked at the
// reference the entry follows, else at the branch chosen for the server's expansion.
import type { RepoFingerprint } from '../catalog/types';
import type { InstalledAddonEntry } from '../scan/types';
import { addonGitRef, parseGitHubUrl, type RepoDownloadTarget } from './GitHubRepoHelpers';

export interface OutdatedCheckDeps {
  fingerprint(owner: string, repo: string, gitRef?: string | null): Promise<RepoFingerprint>;
  resolveTarget(args: { url: string; expansion?: unknown }): Promise<RepoDownloadTarget>;
}

type RefHolder = Parameters<typeof addonGitRef>[0];

const isGitHubWeb = (url: string) => {
  try {
    const host = new URL(url).hostname.toLowerCase();
    return host === 'github.com' || host === 'www.github.com';
  } catch {
    return false;
  }
};

// The remote fingerprint at the reference the entry follows; null when the link names no
// repository or the answer has no value.
export async function followedFingerprint(deps: OutdatedCheckDeps, entry: RefHolder, link: unknown, expansion: unknown): Promise<string | null> {
  const url = typeof link === 'string' ? link : '';
  const parsed = parseGitHubUrl(url);
  if (!parsed) return null;
  const ref = addonGitRef(entry) ?? (await deps.resolveTarget({ url, expansion })).gitRef;
  return (await deps.fingerprint(parsed.owner, parsed.repo, ref)).value ?? null;
}

export function outdatedCheck(deps: OutdatedCheckDeps, expansion: string, repository: boolean) {
  return async (entry: InstalledAddonEntry): Promise<boolean> => {
    try {
      const fields = entry.custom_fields ?? {};
      const link = String((repository ? fields.repo_url || fields.website_link : fields.website_link) ?? '');
      if (!link || !isGitHubWeb(link) || !entry.localGitFingerprint) return false;
      const remote = await followedFingerprint(deps, entry, link, expansion);
      return Boolean(remote) && remote !== entry.localGitFingerprint;
    } catch (error) {
      console.error('[Kestrova] GitHub update check failed:', error);
      return false;
    }
  };
}
