// Repository helpers with the download target resolved through the native github_inspect_repo.
import { commands } from '../../bridge/commands';
import { resolveRepoDownloadTarget as resolveWith, type RepoInspection, type RepoDownloadTarget } from './GitHubRepoHelpers';

export const resolveRepoDownloadTarget = (args: { url: string; gitRef?: string | null; expansion?: unknown }): Promise<RepoDownloadTarget> =>
  resolveWith((owner, repo) => commands.github_inspect_repo(owner, repo) as Promise<RepoInspection>, args);

export {
  RepoBranchAliases,
  addonGitRef,
  branchAliasScore,
  chooseRepoBranch,
  expansionBranchScore,
  findCatalogAddonForRepo,
  guessRepoRef,
  matchBranchHint,
  mergeCatalogIntoRepoEntry,
  normalizeExpansionKey,
  parseGitHubUrl,
  pickExpansionBranch,
} from './GitHubRepoHelpers';
export type { ParsedGitHubUrl, RepoDownloadTarget } from './GitHubRepoHelpers';
