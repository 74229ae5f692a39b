import { describe, expect, it, vi } from 'vitest';
import {
  branchAliasScore,
  chooseRepoBranch,
  expansionBranchScore,
  findCatalogAddonForRepo,
  guessRepoRef,
  matchBranchHint,
  normalizeExpansionKey,
  parseGitHubUrl,
  pickExpansionBranch,
  resolveRepoDownloadTarget,
} from './GitHubRepoHelpers';

const REPO = 'https://github.com/Owner/Addon';

describe('parseGitHubUrl', () => {
  it.each([
    [REPO, { owner: 'Owner', repo: 'Addon', urlRefHint: null }],
    [`${REPO}.git`, { owner: 'Owner', repo: 'Addon', urlRefHint: null }],
    ['HTTP://WWW.GitHub.com/o/r', { owner: 'o', repo: 'r', urlRefHint: null }],
    [`${REPO}/tree/release/3.3.5`, { owner: 'Owner', repo: 'Addon', urlRefHint: 'release/3.3.5' }],
    [`${REPO}/tree/release/3.3.5/`, { owner: 'Owner', repo: 'Addon', urlRefHint: 'release/3.3.5' }],
    [`${REPO}/blob/main/Addon/Addon.toc?plain=1`, { owner: 'Owner', repo: 'Addon', urlRefHint: 'main/Addon/Addon.toc' }],
    [`${REPO}/tree/feature%2Fx#readme`, { owner: 'Owner', repo: 'Addon', urlRefHint: 'feature/x' }],
    [`${REPO}/releases/tag/v1.2/extra`, { owner: 'Owner', repo: 'Addon', urlRefHint: 'v1.2' }],
    [`${REPO}/commit/abc123?x`, { owner: 'Owner', repo: 'Addon', urlRefHint: 'abc123' }],
    [`${REPO}/issues`, { owner: 'Owner', repo: 'Addon', urlRefHint: null }],
    [`  ${REPO}  `, { owner: 'Owner', repo: 'Addon', urlRefHint: null }],
  ])('%s', (url, expected) => {
    expect(parseGitHubUrl(url)).toEqual(expected);
  });

  it.each(['github.com/o/r', 'https://gitlab.com/o/r', 'https://github.com/o', 'https://github.com/o/.git', '', null, 42])(
    'refuses %j',
    (url) => {
      expect(parseGitHubUrl(url)).toBeNull();
    },
  );
});

describe('branch choice', () => {
  it.each([
    ['release/3.3.5/Addon/file.lua', ['main', 'release', 'release/3.3.5'], 'release/3.3.5'],
    ['main/Addon/Addon.toc', ['main', 'dev'], 'main'],
    ['dev/', ['main', 'dev'], 'dev'],
    ['other', ['main'], null],
    [null, ['main'], null],
  ])('matchBranchHint(%j)', (hint, branches, expected) => {
    expect(matchBranchHint(hint, branches)).toBe(expected);
  });

  it.each([
    ['wotlk', 'wotlk', 1006],
    ['classic-era', 'wotlk', 0],
    ['classic', 'vanilla', 1004],
    ['classic', 'wotlk', 0],
    ['3.3.5-tbc', 'wotlk', 708],
    ['3.3.5-tbc', 'tbc', 703],
    ['my-wrath-port', 'wotlk', 705],
    ['pandariabranch', 'mop', 406],
    ['main', 'wotlk', 0],
    ['wotlk', 'unknown', 0],
  ])('branchAliasScore(%s, %s) = %d', (branch, expansion, score) => {
    expect(branchAliasScore(branch, expansion)).toBe(score);
  });

  it.each([
    ['3.3.5-tbc', 'wotlk', 708],
    ['3.3.5-tbc', 'tbc', 0],
    ['classic', 'vanilla', 1004],
    ['wotlk', 'wotlk-classic', 1006],
  ])('expansionBranchScore(%s, %s) = %d', (branch, expansion, score) => {
    expect(expansionBranchScore(branch, expansion)).toBe(score);
  });

  it('chooses the branch of the expansion, else the default, else the first', () => {
    expect(pickExpansionBranch(['main', 'wotlk', 'classic-era'], 'wotlk-classic', 'main')).toBe('wotlk');
    expect(pickExpansionBranch(['dev', 'feature'], 'wotlk', 'trunk')).toBe('trunk');
    expect(pickExpansionBranch(['dev', 'feature'], 'wotlk', null)).toBe('dev');
    expect(pickExpansionBranch([], 'wotlk', null)).toBeNull();
  });

  it('prefers a listed preferred ref, then the URL hint, then the expansion', () => {
    const branches = ['main', 'wotlk', 'tbc'];
    expect(chooseRepoBranch({ branches, preferredRef: 'tbc', urlHint: 'main', expansion: 'wotlk' })).toBe('tbc');
    expect(chooseRepoBranch({ branches, preferredRef: 'gone', urlHint: 'main/x.lua', expansion: 'wotlk' })).toBe('main');
    expect(chooseRepoBranch({ branches, expansion: 'tbc', defaultBranch: 'main' })).toBe('tbc');
  });

  it.each([
    [{ expansion: 'wotlk', urlHint: ' release/1/ ' }, 'release/1'],
    [{ expansion: 'Cataclysm' }, 'cataclysm-classic'],
    [{ expansion: 'nothing' }, 'main'],
  ])('guessRepoRef(%j)', (args, expected) => {
    expect(guessRepoRef(args)).toBe(expected);
  });

  it.each([
    [' WotLK-Classic ', 'wotlk'],
    ['cataclysm', 'cata'],
    ['classic', 'vanilla'],
  ])('normalizeExpansionKey(%j)', (input, expected) => {
    expect(normalizeExpansionKey(input)).toBe(expected);
  });
});

describe('resolveRepoDownloadTarget', () => {
  it('uses a given ref without asking', async () => {
    const inspect = vi.fn();
    await expect(resolveRepoDownloadTarget(inspect, { url: REPO, gitRef: 'v2' })).resolves.toEqual({
      owner: 'Owner',
      repo: 'Addon',
      gitRef: 'v2',
      defaultBranch: null,
      branches: [],
    });
    expect(inspect).not.toHaveBeenCalled();
  });

  it('chooses from the inspection, the default branch even when not listed', async () => {
    const inspect = vi.fn().mockResolvedValue({ defaultBranch: 'trunk', branches: ['dev'] });
    const target = await resolveRepoDownloadTarget(inspect, { url: REPO, expansion: 'wotlk' });
    expect(inspect).toHaveBeenCalledWith('Owner', 'Addon');
    expect(target.gitRef).toBe('trunk');
  });

  it.each([
    ['an unparsable URL', 'https://example.com/x', vi.fn(), 'Invalid GitHub URL format'],
    ['no branch at all', REPO, vi.fn().mockResolvedValue({ defaultBranch: null, branches: [] }), 'Could not determine which GitHub branch to download.'],
    ['an inspection failure unchanged', REPO, vi.fn().mockRejectedValue(new Error('rate limited')), 'rate limited'],
  ])('fails on %s', async (_name, url, inspect, message) => {
    await expect(resolveRepoDownloadTarget(inspect, { url })).rejects.toThrow(message);
  });
});

describe('findCatalogAddonForRepo', () => {
  const catalogue = [
    { id: 1, customAddon: true, custom_fields: { website_link: 'https://github.com/owner/addon' } },
    { id: 2, custom_fields: { website_link: 'https://example.com', github_url: 'https://github.com/OWNER/addon.git' } },
    { id: 3, custom_fields: { repo_url: 'https://github.com/owner/addon' } },
  ];

  it('takes the first non-custom addon naming the repository, case ignored', () => {
    expect(findCatalogAddonForRepo(catalogue, `${REPO}/tree/main`)?.id).toBe(2);
  });

  it('answers null for an unparsable URL or no match', () => {
    expect(findCatalogAddonForRepo(catalogue, 'nope')).toBeNull();
    expect(findCatalogAddonForRepo(catalogue, 'https://github.com/other/addon')).toBeNull();
  });
});
