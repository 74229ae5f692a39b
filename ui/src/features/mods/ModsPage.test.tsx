import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DownloadsStore } from '../../engine/downloads/DownloadsStore';
import { TranslationProvider } from '../../i18n/TranslationProvider';
import { DownloadsProvider } from '../downloads/DownloadsProvider';

const engine = vi.hoisted(() => ({
  checkInstalledMods: vi.fn(async () => ({})),
  installClientMod: vi.fn(),
  deleteClientMod: vi.fn(),
}));
vi.mock('../../engine/mods', async (original) => ({ ...(await original<typeof import('../../engine/mods')>()), ...engine }));
vi.mock('../../bridge/appConfig', () => ({ AppConfig: { getBackendUrl: async () => 'https://backend.test' } }));
vi.mock('axios', () => ({
  default: {
    get: vi.fn(async (url: string) => ({
      data: url.endsWith('/client-mods')
        ? [{ id: 12, title: { rendered: 'HD Patch' }, installs: 1_500_000, mpq_letter: 'L', download_url: 'https://cdn.test/p.zip', mod_expansion: [{ slug: 'wrath-of-the-lich-king' }] }]
        : [],
    })),
    post: vi.fn(),
  },
}));

import ModsPage from './ModsPage';

const page = () => (
  <TranslationProvider initial="en">
    <DownloadsProvider store={new DownloadsStore(null)}>
      <ModsPage currentExpansion="wotlk" gamePath="/games/wow/Wow.exe" activeTab="mods" serverName="Realm" />
    </DownloadsProvider>
  </TranslationProvider>
);

beforeEach(() => {
  window.sessionStorage.clear();
});

afterEach(() => vi.clearAllMocks());

describe('mods page', () => {
  it('shows the warning only on the first visit of the tab in a run', async () => {
    const first = render(page());
    expect(await screen.findByText('Client mods change game files and may not be allowed on every server.')).toBeTruthy();
    fireEvent.click(screen.getByText('I understand'));
    first.unmount();
    render(page());
    await screen.findByText('HD Patch');
    expect(screen.queryByText('I understand')).toBeNull();
    expect(window.sessionStorage.getItem('clientModsWarningShown')).toBe('true');
  });

  it('shows the install count in the format of every other card', async () => {
    window.sessionStorage.setItem('clientModsWarningShown', 'true');
    const view = render(page());
    const card = (await screen.findByText('HD Patch')).closest('.card') as HTMLElement;
    expect(card.textContent).toContain('1.5M');
    view.unmount();
  });

  it("a card's picture opens the image viewer, not the mod's dialog, and Escape closes it", async () => {
    window.sessionStorage.setItem('clientModsWarningShown', 'true');
    const view = render(page());
    const card = (await screen.findByText('HD Patch')).closest('.card') as HTMLElement;
    fireEvent.click(card.querySelector('img')!);
    const viewer = document.querySelector('.image-viewer');
    expect(viewer?.querySelector('.addon-swiper-lightbox img')?.getAttribute('src')).toBe('public/default-image.jpg');
    expect(document.querySelector('.client-mod-modal')).toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(document.querySelector('.image-viewer')).toBeNull();
    view.unmount();
  });

  it('answers the letter conflict with the letter chosen in the dialog, or null when it is closed', async () => {
    window.sessionStorage.setItem('clientModsWarningShown', 'true');
    const answers: Array<string | null> = [];
    engine.installClientMod.mockImplementation(async (_mod, _e, _r, o) => {
      answers.push(await o.onMPQConflict(_mod, { title: 'Unknown Mod', mpq_letter: 'L' }, ['M', 'N']));
    });
    render(page());
    fireEvent.click(await screen.findByRole('button', { name: 'Install' }));
    expect(await screen.findByText('The patch letter L is already used by another file.')).toBeTruthy();
    expect(screen.getByText('The mod will be installed as patch M.')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByText('Continue')));
    await waitFor(() => expect(answers).toEqual(['M']));
    fireEvent.click((await screen.findAllByRole('button', { name: 'Install' }))[0]!);
    await act(async () => fireEvent.click(await screen.findByText('Cancel')));
    await waitFor(() => expect(answers).toEqual(['M', null]));
    expect(engine.installClientMod.mock.calls[0]![3]).toMatchObject({ gameDir: '/games/wow', serverName: 'Realm' });
  });
});
