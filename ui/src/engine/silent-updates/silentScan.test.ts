import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { commands } from '../../bridge/commands';
import { GAME, catalogAddon, fakeGame, scanDeps } from '../../test/engineScanFixture';
import { installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';
import { resolveRepoDownloadTarget } from '../github';
import { InstalledAddonScanner } from '../scan/InstalledAddonScan';
import { silentFingerprint } from './fingerprint';
import { silentScan } from './silentScan';

const LINK = 'https://github.com/owner/tool';
const SERVER = { s_name: 'Realm', s_path: `${GAME}/Wow.exe`, s_version: 'wotlk' };
// The expansion's branch has moved on; the default branch still holds the installed commit.
const REMOTE: Record<string, string> = { main: 'abc1234', wotlk: 'def5678' };

const cases = [
  { name: 'a catalogue addon', tracking: 'ID: 1\nFolders: Tool\nWordPressVersion: 2.0\nGitFingerprint: abc1234', flag: 'gitNeedsUpdate' },
  { name: 'a repository install', tracking: `ID: 0\nFolders: Tool\nRepoUrl: ${LINK}\nRepoName: Tool\nRepoImport: true\nGitFingerprint: abc1234`, flag: 'repoNeedsUpdate' },
];

let shell: FakeShell;
let now = 0;
let failNext = 0;

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  now = 0;
  failNext = 0;
  shell = installFakeShell({
    github_inspect_repo: ({ owner, repo }) => ({ owner, repo, defaultBranch: 'main', branches: ['main', 'wotlk'], tags: [] }),
    github_fingerprint: ({ gitRef }) => {
      if (failNext > 0 && failNext--) throw { code: 'NETWORK', message: 'GitHub could not be reached' };
      return { type: 'commit', value: REMOTE[String(gitRef ?? 'main')] ?? null };
    },
  });
});
afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

// The background scan as the pass wires it, over the fake bridge.
function backgroundScan(tracking: string) {
  const { files } = fakeGame({ Tool: { tracking, toc: '2.0' } });
  const scanner = new InstalledAddonScanner(scanDeps(files, [catalogAddon(1, ['Tool'], { website_link: LINK })], { now: () => now }));
  const fingerprint = silentFingerprint((o, r, ref) => commands.github_fingerprint(o, r, ref), () => now);
  const scan = silentScan((dir, options) => scanner.scanInstalledAddons(dir, options), { fingerprint, resolveTarget: resolveRepoDownloadTarget });
  return async () => (await scan(GAME, SERVER))['Tool'] as unknown as Record<string, unknown>;
}

const askedRefs = () => shell.callsOf('github_fingerprint').map((args) => args?.['gitRef']);

describe('background update checks of GitHub-hosted addons', () => {
  it.each(cases)('compare $name without a reference with the branch chosen for the expansion', async ({ tracking, flag }) => {
    const row = await backgroundScan(tracking)();
    expect(askedRefs()).toEqual(['wotlk']);
    expect(row[flag]).toBe(true);
  });

  it.each(cases)('compare $name with the reference it names', async ({ tracking, flag }) => {
    const row = await backgroundScan(`${tracking}\nGitRef: main`)();
    expect(askedRefs()).toEqual(['main']);
    expect(row[flag]).toBeFalsy();
  });

  it.each(cases)('ask again at the next pass when GitHub could not answer for $name, and keep a known answer five minutes', async ({ tracking, flag }) => {
    const scan = backgroundScan(tracking);
    failNext = 1;
    expect((await scan())[flag]).toBeFalsy();
    now = 1_000;
    expect((await scan())[flag]).toBe(true);
    now = 299_999;
    await scan();
    expect(askedRefs()).toEqual(['wotlk', 'wotlk']);
    now = 301_000;
    await scan();
    expect(askedRefs()).toHaveLength(3);
  });
});
