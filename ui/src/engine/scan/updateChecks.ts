// After matching: asks GitHub (through the fingerprint cache) whether repository installs and
// GitHub-hosted catalogue addons have newer commits or releases.
import { mapWithLimit } from '../mapWithLimit';
import { parseGitFingerprint } from '../tracking/trackingFileReader';
import { entryFolderNames } from './AddonMatcher';
import type { InstalledAddonEntry, WrappedFingerprint } from './types';

export const UPDATE_CHECKS_AT_ONCE = 3;

export interface UpdateCheckContext {
  fingerprint: WrappedFingerprint | null;
  checkIfGitHubOutdated?: ((entry: InstalledAddonEntry) => boolean | Promise<boolean>) | undefined;
  checkIfRepoOutdated?: ((entry: InstalledAddonEntry) => boolean | Promise<boolean>) | undefined;
  trackingText: (folder: string) => string | null;
}

// Owner and repository: the two path segments after GitHub's web host, a final ".git" dropped.
export function gitHubRepoOf(url: unknown): { owner: string; repo: string } | null {
  if (typeof url !== 'string') return null;
  const m = /github\.com\/([^/?#\s]+)\/([^/?#\s]+)/i.exec(url);
  if (!m) return null;
  const repo = m[2]!.replace(/\.git$/i, '');
  return repo ? { owner: m[1]!, repo } : null;
}

async function checkOne(entry: InstalledAddonEntry, ctx: UpdateCheckContext): Promise<void> {
  const fields = entry.custom_fields ?? {};
  const ref = entry.localGitRef ?? (typeof fields.git_ref === 'string' && fields.git_ref ? fields.git_ref : null);
  if (entry.repoImport) {
    const repo = gitHubRepoOf(fields.repo_url || fields.website_link);
    if (!repo || !ctx.checkIfRepoOutdated) return;
    const local = entryFolderNames(entry)
      .map((f) => parseGitFingerprint(ctx.trackingText(f)))
      .filter((v): v is string => Boolean(v));
    if (local.length > 0 && ctx.fingerprint) {
      try {
        const answer = await ctx.fingerprint(repo.owner, repo.repo, ref);
        if (answer?.value && !local.includes(answer.value)) entry.repoNeedsUpdate = true;
        return;
      } catch {
        // Falls through to the caller's own check.
      }
    }
    if (entry.localGitFingerprint && (await ctx.checkIfRepoOutdated(entry))) entry.repoNeedsUpdate = true;
    return;
  }
  const repo = gitHubRepoOf(fields.website_link);
  if (!repo || !entry.localGitFingerprint) return;
  let outdated = false;
  if (ctx.fingerprint) {
    try {
      const answer = await ctx.fingerprint(repo.owner, repo.repo, ref);
      outdated = Boolean(answer?.value) && answer.value !== entry.localGitFingerprint;
    } catch {
      outdated = Boolean(await ctx.checkIfGitHubOutdated?.(entry));
    }
  } else {
    outdated = Boolean(await ctx.checkIfGitHubOutdated?.(entry));
  }
  if (outdated) {
    entry.corrupted = true;
    entry.gitNeedsUpdate = true;
  }
}

export async function runUpdateChecks(matches: ReadonlyMap<string, InstalledAddonEntry>, ctx: UpdateCheckContext): Promise<void> {
  await mapWithLimit([...matches], UPDATE_CHECKS_AT_ONCE, async ([key, entry]) => {
    try {
      await checkOne(entry, ctx);
    } catch (error) {
      console.warn('Update check failed for', key, error);
    }
  });
}
