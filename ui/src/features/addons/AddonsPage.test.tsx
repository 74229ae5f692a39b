import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initNativeBridge, resetNativeBridgeForTests } from '../../bridge/facade';
import { clearCatalogCaches, type CatalogAddon } from '../../engine/catalog';
import { DownloadsStore } from '../../engine/downloads/DownloadsStore';
import { INSTALL_SETTLED_EVENT, installQueue } from '../../engine/install-queue/AddonInstallQueue';
import { TranslationProvider } from '../../i18n/TranslationProvider';
import { installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';
import { DownloadsProvider } from '../downloads/DownloadsProvider';
import AddonsPage, { type AddonsTab } from './AddonsPage';

// Which cards rendered: every card draws its picture through AddonImage, named by the addon's title
// (avatars have no name).
const imageRenders = vi.hoisted(() => [] as string[]);
vi.mock('../../components/AddonImage', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../components/AddonImage')>();
  const Real = real.default;
  return {
    ...real,
    default: (p: Parameters<typeof Real>[0]) => {
      if (p.alt) imageRenders.push(p.alt);
      return <Real {...p} />;
    },
  };
});

const BACKEND = 'https://backend.test';
const ADDONS = '/games/wow/Interface/AddOns';

function addon(id: number, title: string, date: string): CatalogAddon {
  return {
    id,
    title: { rendered: title },
    date,
    post_type: 'wotlk-addons',
    custom_fields: { version: '2.0.0', file: `https://cdn.test/addon-${id}.zip`, folder_list: [[`Folder${id}`, '1']], installs: String(1000 - id), summary: `About ${title}` },
  } as unknown as CatalogAddon;
}

// 75 addons: three Browse pages of 30; two of them are about quests.
const CATALOGUE = Array.from({ length: 75 }, (_, i) => addon(i + 1, i === 6 ? 'Quest Helper' : i === 7 ? 'Quest Tracker' : `Addon ${i + 1}`, `2024-01-${String((i % 28) + 1).padStart(2, '0')}T00:00:00`));

// The first addon's poster is its creator.
Object.assign(CATALOGUE[0]!, { post_author: 9 });
Object.assign(CATALOGUE[0]!.custom_fields!, { iam_creator: '1', creator: 'Someone else' });

// The backend behind http_request: catalogue pages, the nested search, empty categories and servers.
function backend(url: URL): { body: unknown; headers?: Record<string, string> } {
  const path = url.pathname;
  if (path === '/wp-json/wp/v2/wotlk-addons') {
    const per = Number(url.searchParams.get('per_page'));
    const page = Number(url.searchParams.get('page'));
    return { body: CATALOGUE.slice((page - 1) * per, page * per), headers: { 'x-wp-totalpages': String(Math.ceil(CATALOGUE.length / per)), 'x-wp-total': String(CATALOGUE.length) } };
  }
  const single = /^\/wp-json\/wp\/v2\/wotlk-addons\/(\d+)$/.exec(path);
  if (single) return { body: CATALOGUE.find((a) => a.id === Number(single[1])) };
  if (path === '/wp-json/wp/v2/addons/search-nested') {
    const term = (url.searchParams.get('search') ?? '').toLowerCase();
    return { body: CATALOGUE.filter((a) => JSON.stringify(a.title).toLowerCase().includes(term)) };
  }
  if (path === '/wp-json/wp/v2/public-user-info/9') return { body: { id: 9, display_name: 'Ada', avatar_url: 'https://img.test/ada.png' } };
  if (path.startsWith('/wp-json/wp/v2/server')) return { body: [], headers: { 'x-wp-totalpages': '1' } };
  if (path === '/wp-json/wp/v2/wotlk-addon-categories') return { body: [] };
  throw new Error(`unexpected request ${url}`);
}

let shell: FakeShell;

beforeEach(async () => {
  resetNativeBridgeForTests();
  clearCatalogCaches();
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  shell = installFakeShell({
    get_user_data_path: () => '/data',
    get_app_info: () => ({ platform: 'linux' }),
    get_public_config: () => ({ backendUrl: BACKEND }),
    write_dev_log: () => null,
    http_request: (args) => {
      const answer = backend(new URL(String(args['url'])));
      return { status: 200, statusText: 'OK', headers: { 'content-type': 'application/json', ...answer.headers }, body: JSON.stringify(answer.body), encoding: 'utf8' };
    },
    check_addons_folder_writable: () => ({ writable: true }),
    resolve_addons_dir: () => ADDONS,
    purge_stale_addon_undo: () => null,
    fs_exists: () => false,
    fs_read_dir: () => ['Folder3'],
    // Addon 3 is installed from an older file, so it needs an update.
    scan_addon_folder_metadata: () => ({
      folders: ['Folder3'],
      results: [
        {
          folder: 'Folder3',
          folderPath: `${ADDONS}/Folder3`,
          tocFile: `${ADDONS}/Folder3/Folder3.toc`,
          kestrovaFile: `${ADDONS}/Folder3/Folder3.kestrova`,
          tocExists: true,
          kestrovaExists: true,
          tocVersion: '1.0.0',
          kestrovaContent: 'ID: 3\nFilename: addon-3-old.zip\nWordPressVersion: 1.0.0',
        },
      ],
    }),
  });
  await initNativeBridge();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeShell();
});

// Browse keeps its state per server for the whole run, so each test shows another server.
let servers = 0;

function renderPage(tab: AddonsTab) {
  const setActiveTab = vi.fn();
  const serverId = String(++servers);
  const ui = (active: AddonsTab) => (
    <TranslationProvider initial="en">
      <DownloadsProvider store={new DownloadsStore(null)}>
        <AddonsPage
          user={{ id: 1, username: 'tester' } as never}
          currentExpansion="wotlk"
          serverPath="/games/wow"
          gamePath="/games/wow/Wow.exe"
          activeTab={active}
          setActiveTab={setActiveTab}
          serverId={serverId}
          serverName="Realm"
          onAddonFoldersChange={() => undefined}
          registerOpenManageFolders={() => undefined}
        />
      </DownloadsProvider>
    </TranslationProvider>
  );
  const view = render(ui(tab));
  return { setActiveTab, show: (next: AddonsTab) => view.rerender(ui(next)) };
}

const cards = () => document.querySelectorAll('.browse-tab [data-addon-id]');

// Two repository installs (both catalogue id 0): every entry of the second one's menu acts on it.
describe('the context menu of a repository install', () => {
  const tracking = (name: string) => `ID: 0\nFolders: ${name}\nRepoUrl: https://github.com/o/${name.toLowerCase()}\nRepoName: ${name.toLowerCase()}\nRepoImport: true\nGitRef: main`;
  const result = (name: string) => ({
    folder: name,
    folderPath: `${ADDONS}/${name}`,
    tocFile: `${ADDONS}/${name}/${name}.toc`,
    kestrovaFile: `${ADDONS}/${name}/${name}.kestrova`,
    tocExists: true,
    kestrovaExists: true,
    tocVersion: '1.0.0',
    kestrovaContent: tracking(name),
  });

  beforeEach(() => {
    shell.handlers.set('scan_addon_folder_metadata', () => ({ folders: ['RepoOne', 'RepoTwo'], results: [result('RepoOne'), result('RepoTwo')] }));
    shell.handlers.set('fs_read_dir', () => ['RepoOne', 'RepoTwo']);
    shell.handlers.set('fs_exists', (args) => String(Object.values(args)[0]).endsWith('.kestrova'));
    shell.handlers.set('fs_read_text', (args) => tracking(String(Object.values(args)[0]).includes('RepoTwo') ? 'RepoTwo' : 'RepoOne'));
    for (const cmd of ['fs_write', 'open_path', 'open_external_url']) shell.handlers.set(cmd, () => null);
    shell.handlers.set('stage_addon_folders_for_undo', () => ({ undoId: '1-abcdef12', folders: ['RepoTwo'] }));
  });

  it.each([
    ['Delete this addon', 'stage_addon_folders_for_undo'],
    ['Open folder', 'open_path'],
    ['Disable updates', 'fs_write'],
    ['View on GitHub', 'open_external_url'],
  ])('"%s" reaches the second install', async (label, cmd) => {
    renderPage('myAddons');
    const row = (await screen.findByText('repotwo')).closest('tr')!;
    fireEvent.click(within(row).getByRole('button', { name: 'More options' }));
    const menu = document.querySelector('.addon-context-menu') as HTMLElement;
    await act(async () => fireEvent.click(within(menu).getByRole('menuitem', { name: label })));
    await waitFor(() => expect(shell.callsOf(cmd)).toHaveLength(1));
    const args = JSON.stringify(shell.callsOf(cmd)[0]);
    expect(args).toMatch(/repotwo/i);
    expect(args).not.toMatch(/repoone/i);
  });

  it('offers "Switch branch" only for the install that is not updating', async () => {
    installQueue.acquireInstallSlot('repo-repotwo', { gameDir: '/games/wow' });
    try {
      renderPage('myAddons');
      const switchFor = async (title: string) => {
        const row = (await screen.findByText(title)).closest('tr')!;
        fireEvent.click(within(row).getByRole('button', { name: 'More options' }));
        const item = within(document.querySelector('.addon-context-menu') as HTMLElement).getByRole('menuitem', { name: 'Switch branch' }) as HTMLButtonElement;
        fireEvent.click(document.querySelector('.addons-page')!);
        return item.disabled;
      };
      expect(await switchFor('repotwo')).toBe(true);
      expect(await switchFor('repoone')).toBe(false);
    } finally {
      // Settled for another game folder: this page does not rescan after the test.
      installQueue.releaseInstallSlot('repo-repotwo', { gameDir: '/games/other' });
    }
  });

  it('keeps the branch switch dialog open with the warning while three installs run, and downloads nothing', async () => {
    shell.handlers.set('github_inspect_repo', (args) => ({ owner: 'o', repo: String(args['repo']), defaultBranch: 'main', branches: ['main', 'wotlk'], tags: [] }));
    shell.handlers.set('github_download_zipball', () => '/data/repo.zip');
    renderPage('myAddons');
    const row = (await screen.findByText('repotwo')).closest('tr')!;
    fireEvent.click(within(row).getByRole('button', { name: 'More options' }));
    fireEvent.click(within(document.querySelector('.addon-context-menu') as HTMLElement).getByRole('menuitem', { name: 'Switch branch' }));
    const dialog = await screen.findByRole('dialog');
    const confirm = await waitFor(
      () => {
        const button = within(dialog).getByRole('button', { name: 'Switch branch' }) as HTMLButtonElement;
        expect(button.disabled).toBe(false);
        return button;
      },
      { timeout: 3000 },
    );
    ['a', 'b', 'c'].forEach((id) => installQueue.acquireInstallSlot(id, {}));
    try {
      await act(async () => fireEvent.click(confirm));
      expect(await within(dialog).findByText('You can install up to 3 addons at once. Wait for one to finish, then try again.')).toBeTruthy();
      expect(screen.getByRole('dialog')).toBe(dialog);
      expect(shell.callsOf('github_download_zipball')).toEqual([]);
    } finally {
      ['a', 'b', 'c'].forEach((id) => installQueue.releaseInstallSlot(id, { gameDir: '/games/other' }));
    }
  });
});

describe('addons page', () => {
  it('re-renders only the installing card while an install reports its steps and progress', async () => {
    renderPage('browseAddons');
    await waitFor(() => expect(cards()).toHaveLength(30));
    const id = 'render-check-5';
    imageRenders.length = 0;
    try {
      act(() => void installQueue.acquireInstallSlot(id, { addonId: 5, gameDir: '/games/wow' }));
      act(() => installQueue.updateInstallSlot(id, { step: 'Extracting files...' }));
      act(() => installQueue.updateInstallSlot(id, { progress: 40 }, { flush: true }));
      await waitFor(() => expect(within(cards()[4] as HTMLElement).getByText('40%')).toBeTruthy());
      expect(new Set(imageRenders)).toEqual(new Set(['Addon 5']));
    } finally {
      act(() => installQueue.releaseInstallSlot(id, { gameDir: '/games/other' }));
    }
  });

  it('lists the installed addons of the scan with an Update button for an outdated one', async () => {
    renderPage('myAddons');
    const row = await screen.findByText('Addon 3');
    const tr = row.closest('tr')!;
    expect(within(tr).getByRole('button', { name: 'Update' })).toBeTruthy();
    expect(screen.getByRole('button', { name: /Update All \(1\)/ })).toBeTruthy();
  });

  it.each([
    ['an install settles', new CustomEvent(INSTALL_SETTLED_EVENT, { detail: { gameDir: '/games/wow', addonId: 4 } })],
    ['silent updates complete', new CustomEvent('silentAddonUpdatesCompleted', { detail: { updated: 1, failed: 0, names: ['Addon 4'] } })],
  ])('rescans when %s while the first scan is still reading', async (_what, event) => {
    // The first scan reads AddOns before the install placed Folder4, and answers late.
    const folder = (n: number) => ({
      folder: `Folder${n}`,
      folderPath: `${ADDONS}/Folder${n}`,
      tocFile: `${ADDONS}/Folder${n}/Folder${n}.toc`,
      kestrovaFile: `${ADDONS}/Folder${n}/Folder${n}.kestrova`,
      tocExists: true,
      kestrovaExists: true,
      tocVersion: '2.0.0',
      kestrovaContent: `ID: ${n}\nFilename: addon-${n}.zip`,
    });
    let reached!: () => void;
    const reading = new Promise<void>((resolve) => (reached = resolve));
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    let scans = 0;
    shell.handlers.set('scan_addon_folder_metadata', async () => {
      if (++scans > 1) return { folders: ['Folder3', 'Folder4'], results: [folder(3), folder(4)] };
      reached();
      await gate;
      return { folders: ['Folder3'], results: [folder(3)] };
    });
    renderPage('browseAddons');
    await reading;
    act(() => void window.dispatchEvent(event));
    release();
    await waitFor(() => expect(document.querySelector('.browse-tab [data-addon-id="4"] button')?.textContent).toBe('Installed'), { timeout: 5000 });
    expect(scans).toBe(2);
  });

  it('browses 30 cards and narrows them with a search', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    renderPage('browseAddons');
    await waitFor(() => expect(cards()).toHaveLength(30));
    const first = document.querySelector('.browse-tab [data-addon-id="1"]')!;
    await waitFor(() => expect(first.textContent).toContain('by Ada'));
    await waitFor(() => expect(first.querySelector('img.avatar-xs')?.getAttribute('src')).toBe('https://img.test/ada.png'));
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search addons...' }), { target: { value: 'quest' } });
    await act(async () => void vi.advanceTimersByTime(500));
    await waitFor(() => expect(cards()).toHaveLength(2));
    expect([...cards()].map((c) => c.querySelector('.addon-title')?.textContent)).toEqual(['Quest Helper', 'Quest Tracker']);
    const searches = shell.callsOf('http_request').map((c) => new URL(String(c!['url']))).filter((u) => u.pathname.endsWith('/search-nested'));
    expect(searches.map((u) => u.searchParams.get('search'))).toEqual(['quest']);
  });

  it('shows the three Discover sections without the installed addon', async () => {
    renderPage('discover');
    for (const title of ['Latest Addons', 'Popular Addons', 'Recently Updated Addons']) expect(await screen.findByText(title)).toBeTruthy();
    await waitFor(() => {
      for (const section of document.querySelectorAll('.discover-section')) expect(section.querySelectorAll('[data-addon-id]')).toHaveLength(20);
    });
    await waitFor(() => expect(document.querySelector('.discover-section [data-addon-id="3"]')).toBeNull());
  });

  it('asks in a dialog before deleting the selected addons', async () => {
    shell.handlers.set('stage_addon_folders_for_undo', () => ({ undoId: 'u1' }));
    renderPage('myAddons');
    fireEvent.click(await screen.findByRole('checkbox', { name: 'Select Addon 3' }));
    const bar = () => document.querySelector('.selection-bar') as HTMLElement;
    fireEvent.click(within(bar()).getByRole('button', { name: 'Delete' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Are you sure you want to delete 1 selected addon(s)?')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shell.callsOf('stage_addon_folders_for_undo')).toEqual([]);

    fireEvent.click(within(bar()).getByRole('button', { name: 'Delete' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(shell.callsOf('stage_addon_folders_for_undo')).toEqual([{ addonsDir: ADDONS, folderNames: ['Folder3'] }]));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('answers the server page search while another tab is open by switching to Browse and searching', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const page = renderPage('myAddons');
    await screen.findByText('Addon 3');
    act(() => void window.dispatchEvent(new CustomEvent('globalAddonsSearch', { detail: { query: 'quest' } })));
    expect(page.setActiveTab).toHaveBeenCalledWith('browseAddons');
    page.show('browseAddons');
    expect((screen.getByRole('searchbox', { name: 'Search addons...' }) as HTMLInputElement).value).toBe('quest');
    await act(async () => void vi.advanceTimersByTime(500));
    await waitFor(() => expect(cards()).toHaveLength(2));
  });

  it('keeps the Browse search and results when the tab is left and shown again', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const page = renderPage('browseAddons');
    await waitFor(() => expect(cards()).toHaveLength(30));
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search addons...' }), { target: { value: 'quest' } });
    await act(async () => void vi.advanceTimersByTime(500));
    await waitFor(() => expect(cards()).toHaveLength(2));
    page.show('discover');
    await screen.findByText('Latest Addons');
    const requests = shell.callsOf('http_request').length;
    page.show('browseAddons');
    expect((screen.getByRole('searchbox', { name: 'Search addons...' }) as HTMLInputElement).value).toBe('quest');
    expect(cards()).toHaveLength(2);
    await act(async () => void vi.advanceTimersByTime(1000));
    expect(shell.callsOf('http_request').slice(requests).filter((c) => String(c!['url']).includes('search-nested'))).toEqual([]);
  });

  it('asks for the next page again 250 ms later when the end of the list is reached during an append', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const near: Array<() => void> = [];
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(private readonly report: (entries: Array<{ isIntersecting: boolean }>) => void) {}
        observe() {
          near.push(() => this.report([{ isIntersecting: true }]));
        }
        disconnect() {}
      },
    );
    // The second page is held back until released.
    let release: (() => void) | null = null;
    const answer = shell.handlers.get('http_request')!;
    shell.handlers.set('http_request', (args) => {
      const url = new URL(String(args['url']));
      if (url.searchParams.get('per_page') === '30' && url.searchParams.get('page') === '2') return new Promise((r) => (release = () => r(answer(args))));
      return answer(args);
    });
    renderPage('browseAddons');
    await waitFor(() => expect(cards()).toHaveLength(30));
    act(() => near.at(-1)!());
    await waitFor(() => expect(release).not.toBeNull());
    act(() => near.at(-1)!());
    release!();
    await waitFor(() => expect(cards()).toHaveLength(60));
    await act(async () => void vi.advanceTimersByTime(250));
    await waitFor(() => expect(cards()).toHaveLength(75));
    vi.unstubAllGlobals();
  });
  it('reinstalls an up-to-date addon from its details dialog instead of checking for an update', async () => {
    const tracking = 'ID: 3\nFilename: addon-3.zip\nWordPressVersion: 2.0.0';
    const scan = shell.handlers.get('scan_addon_folder_metadata')!;
    shell.handlers.set('scan_addon_folder_metadata', (args) => {
      const answer = scan(args) as { results: Array<Record<string, unknown>> };
      return { ...answer, results: answer.results.map((r) => ({ ...r, tocVersion: '2.0.0', kestrovaContent: tracking })) };
    });
    shell.handlers.set('fs_exists', (args) => String(Object.values(args)[0]).endsWith('.kestrova'));
    shell.handlers.set('fs_read_text', () => tracking);
    shell.handlers.set('read_toc_version', () => '2.0.0');
    renderPage('myAddons');
    const row = (await screen.findByText('Addon 3')).closest('tr')!;
    expect(within(row).queryByRole('button', { name: 'Update' })).toBeNull();
    fireEvent.click(row);
    const dialog = await screen.findByRole('dialog', {}, { timeout: 5000 });
    const before = shell.calls.length;
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Reinstall' })));
    // The install engine makes sure AddOns exists before it downloads; an update check never gets there.
    await waitFor(() => expect(shell.calls.slice(before).map((c) => c.cmd)).toContain('fs_create_dir'));
    expect(shell.callsOf('read_toc_version')).toEqual([]);
    expect(screen.queryByText(/already up-to-date/)).toBeNull();
  });

  it('shows a failed install from GitHub once, in the dialog, with the quoted names as words', async () => {
    shell.handlers.set('github_inspect_repo', () => {
      throw { code: 'NOT_FOUND', message: 'GitHub repository was not found. Check the URL.' };
    });
    shell.handlers.set('github_download_zipball', () => {
      throw { code: 'IO_ERROR', message: 'GitHub download failed for `ghost/missing` at `main` (branch `main` was not found as a zip archive).' };
    });
    renderPage('myAddons');
    fireEvent.click(await screen.findByRole('button', { name: /Install from GitHub/ }));
    const dialog = await screen.findByRole('dialog');
    fireEvent.change(within(dialog).getByLabelText('Repository URL'), { target: { value: 'https://github.com/ghost/missing' } });
    expect(await within(dialog).findByText('GitHub repository was not found. Check the URL.', {}, { timeout: 3000 })).toBeTruthy();
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Install' })));
    const shown = 'GitHub download failed for "ghost/missing" at "main" (branch "main" was not found as a zip archive).';
    expect(await within(dialog).findByText(shown)).toBeTruthy();
    expect(screen.getAllByText(/GitHub download failed/)).toHaveLength(1);
    expect(document.body.textContent).not.toContain('`');
  });

  it('moves the selected rows into a folder from the selection bar, then clears the selection', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const grouping = { folders: [{ id: 'f1', name: 'Raid', color: '#28a745' }], addons: {} };
    shell.handlers.set('fs_exists', (args) => String(args['path'] ?? args['filePath'] ?? Object.values(args)[0]).includes('addon-grouping'));
    shell.handlers.set('fs_read_text', () => JSON.stringify(grouping));
    shell.handlers.set('fs_write', () => null);
    renderPage('myAddons');
    fireEvent.click(await screen.findByRole('checkbox', { name: 'Select Addon 3' }));
    const bar = () => document.querySelector('.selection-bar') as HTMLElement | null;
    expect(within(bar()!).getByText('1 selected')).toBeTruthy();
    // A search that hides the row leaves nothing for the bar to act on.
    fireEvent.change(screen.getByPlaceholderText('Search addons...'), { target: { value: 'nothing like it' } });
    expect(bar()).toBeNull();
    fireEvent.change(screen.getByPlaceholderText('Search addons...'), { target: { value: '' } });
    fireEvent.click(within(bar()!).getByRole('button', { name: /Add to folder/ }));
    const dialog = await screen.findByRole('dialog');
    fireEvent.click(within(dialog).getByRole('checkbox'));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Move' }));
    await screen.findByText('Addon added to folder');
    expect(bar()).toBeNull();
    await act(async () => void vi.advanceTimersByTime(400));
    const written = shell.callsOf('fs_write').map((c) => JSON.parse(String(c!['contents'] ?? Object.values(c!)[1])));
    expect(written.at(-1)).toMatchObject({ addons: { '3': { folderIds: ['f1'] } } });
    expect(document.querySelector('.folder-card')?.textContent).toContain('1');
  });
});
