import fs from 'node:fs';
import path from 'node:path';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastContext } from '../../app/toasts/Toasts';
import { initNativeBridge, resetNativeBridgeForTests } from '../../bridge/facade';
import { clearSubscribers } from '../../bridge/relay';
import { DownloadsStore } from '../../engine/downloads/DownloadsStore';
import { TranslationProvider } from '../../i18n/TranslationProvider';
import { installFakeShell, removeFakeShell, type FakeShell } from '../../test/fakeShell';
import { createFsShell, type FsShell } from '../../test/fsBackedShell';
import { DownloadsProvider } from '../downloads/DownloadsProvider';
import ClassicAddonsPage from './ClassicAddonsPage';

vi.mock('../../shell/openExternalLink', () => ({ openExternalLink: vi.fn(async () => true) }));
import { openExternalLink } from '../../shell/openExternalLink';

let shell: FsShell;
let fake: FakeShell;
let toasts: Array<[string, unknown]>;

const mod = (id: number, name: string) => ({ id, name, slug: name.toLowerCase(), summary: `${name} summary`, downloadCount: 1200, authors: [{ name: 'Ann' }], latestFiles: [{ id: id * 10, fileName: `${name}.zip`, displayName: `${name} 1.0`, gameVersions: ['3.4.3'] }] });

function page(tab: 'myAddons' | 'browseAddons', serverId = 's1', serverPosition?: string) {
  return (
    <TranslationProvider initial="en">
      <ToastContext.Provider value={(m, k) => (toasts.push([m, k]), 'id')}>
        <DownloadsProvider store={new DownloadsStore(null)}>
          <ClassicAddonsPage currentExpansion="wotlk-classic" gamePath={path.join(shell.gameDir, 'Wow.exe')} activeTab={tab} serverId={serverId} serverName="Realm" {...(serverPosition ? { serverPosition } : {})} />
        </DownloadsProvider>
      </ToastContext.Provider>
    </TranslationProvider>
  );
}

beforeEach(async () => {
  resetNativeBridgeForTests();
  clearSubscribers();
  window.localStorage.clear();
  toasts = [];
  shell = createFsShell();
  shell.write('Foo/Foo.toc', '## Title: Foo');
  shell.write('.kestrova-classic/5.json', JSON.stringify({ id: 5, name: 'Foo', title: 'Foo', version: 'Foo 1.0', fileId: 50, modules: ['Foo'], gameVersions: ['3.4.3'], installDate: '2024-01-01T00:00:00Z', apiData: { name: 'Foo' } }));
  Object.assign(shell.handlers, {
    curseforge_addon_files: () => [],
    curseforge_categories: () => ({ parentCategories: [] }),
    curseforge_addon_details: ({ addonId }: Record<string, unknown>) => ({ data: { id: addonId, name: 'Foo', summary: 'Keeps your bags tidy.', authors: [{ name: 'Ann' }], links: { websiteUrl: 'https://www.curseforge.com/wow/addons/foo' } } }),
    curseforge_search: () => ({ addons: [mod(5, 'Foo'), mod(6, 'Bar')], pagination: { totalCount: 45 } }),
  });
  fake = installFakeShell(shell.handlers);
  await initNativeBridge();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  removeFakeShell();
  shell.cleanup();
});

describe('classic addons page', () => {
  it('opens the details of an installed addon from its row and its context menu from a right click', async () => {
    render(page('myAddons'));
    const row = (await screen.findByText('Foo', { selector: '.addon-title' })).closest('tr')!;
    fireEvent.click(row);
    // Dialogs are lazy chunks; their first load is slow on a busy machine.
    expect(await screen.findByText('Keeps your bags tidy.', {}, { timeout: 5000 })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Reinstall' })).toBeTruthy();
    expect(fake.callsOf('curseforge_addon_details')).toEqual([{ addonId: 5 }]);
    fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByText('Keeps your bags tidy.')).toBeNull());

    fireEvent.contextMenu(row);
    const menu = screen.getByRole('menu');
    // The versions show in a sub-menu once their entry is pointed at.
    fireEvent.mouseEnter(within(menu).getByText('Change version').closest('button')!);
    const labels = screen.getAllByRole('menuitem').map((b) => b.textContent);
    expect(labels).toEqual(expect.arrayContaining(['Reinstall addon', 'View details', 'View on CurseForge', 'Change version', '3.4.4', 'Disable updates', 'Add to folder']));
    await act(async () => fireEvent.click(within(menu).getByText('View on CurseForge')));
    // The record names no page of its own; the tracked id gives one.
    expect(openExternalLink).toHaveBeenCalledWith('https://www.curseforge.com/wow/addons/5');
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('hides installed addons, pages by number and comes back to the same page', async () => {
    window.localStorage.setItem('kestrova_browse_pagination_mode', 'pages');
    window.localStorage.setItem('kestrova_browse_hide_installed', 'true');
    const first = render(page('browseAddons'));
    expect(await screen.findByText('Bar')).toBeTruthy();
    await waitFor(() => expect(screen.queryByText('Foo')).toBeNull());
    const nav = screen.getByRole('navigation', { name: 'Pages' });
    expect(within(nav).getAllByRole('button').map((b) => b.textContent)).toEqual(['‹', '1', '2', '3', '›']);
    await act(async () => fireEvent.click(within(nav).getByText('2')));
    await waitFor(() => expect(fake.callsOf('curseforge_search').at(-1)).toMatchObject({ index: 20, pageSize: 20, gameVersion: 'wotlk-classic', sortField: 2 }));
    first.unmount();

    render(page('browseAddons'));
    await waitFor(() => expect(screen.getByRole('button', { current: 'page' }).textContent).toBe('2'));
  });

  it('adopts the folders kept under the server position', async () => {
    const grouping = { folders: [{ id: 'f1', name: 'Raid', color: '#28a745' }], addons: { '5': { folderIds: ['f1'] } } };
    fs.writeFileSync(path.join(shell.dataDir, 'addon-grouping-wotlk-classic-0.json'), JSON.stringify(grouping));
    render(page('myAddons', 's1', '0'));
    await waitFor(() => expect(document.querySelector('.folder-card')?.textContent).toContain('Raid (1)'), { timeout: 5000 });
    await waitFor(() => expect(fs.existsSync(path.join(shell.dataDir, 'addon-grouping-wotlk-classic-s1.json'))).toBe(true));
  });

  it('shows only the latest of two overlapping refreshes', async () => {
    // The first refresh reads the record as it is, then answers late.
    const read = shell.handlers.fs_read_text!;
    let reached!: () => void;
    const firstRead = new Promise<void>((resolve) => (reached = resolve));
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    let held = false;
    shell.handlers.fs_read_text = async (args) => {
      const text = read(args);
      if (!held && String(args.filePath).endsWith('5.json')) {
        held = true;
        reached();
        await gate;
      }
      return text;
    };
    fake = installFakeShell(shell.handlers);
    render(page('myAddons'));
    await firstRead;
    shell.write('.kestrova-classic/5.json', JSON.stringify({ id: 5, name: 'Foo', title: 'Foo', version: 'Foo 2.0', fileId: 60, modules: ['Foo'], gameVersions: ['3.4.3'], installDate: '2024-01-01T00:00:00Z', apiData: { name: 'Foo' } }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Refresh addons' })));
    await waitFor(() => expect(document.querySelector('.addon-version')?.textContent).toBe('2.0'));
    await act(async () => {
      release();
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(document.querySelector('.addon-version')?.textContent).toBe('2.0');
  });

  it('shows the permission dialog when a delete is refused by the file system', async () => {
    shell.failures.push({ cmd: 'stage_addon_folders_for_undo', when: () => true, error: { code: 'EPERM', message: 'operation not permitted' } });
    render(page('myAddons'));
    const row = (await screen.findByText('Foo', { selector: '.addon-title' })).closest('tr')!;
    await act(async () => fireEvent.click(within(row).getByRole('button', { name: 'Delete' })));
    expect(await screen.findByText('Permission Error', {}, { timeout: 5000 })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'I understand' })).toBeTruthy();
    // Nothing was moved and nothing claims success.
    expect(Object.keys(shell.tree())).toContain('Foo/Foo.toc');
    expect(toasts.filter(([, kind]) => kind === 'success')).toEqual([]);
  });
});
