import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TranslationProvider } from '../../i18n/TranslationProvider';
import { DownloadsProvider } from '../downloads/DownloadsProvider';
import { NewsPage } from '../news/NewsPage';
import { toNewsItem } from '../news/newsItems';
import { AppUpdateProvider } from '../updates/UpdateProvider';
import type { ServerRecord } from '../servers/store/serverRecord';
import { Sidebar, type SidebarDeps } from './Sidebar';

function Where() {
  return <div data-testid="where">{useLocation().pathname}</div>;
}

function renderIn(ui: React.ReactNode, path = '/servers') {
  return render(
    <TranslationProvider initial="en">
      <DownloadsProvider>
        <AppUpdateProvider>
          <MemoryRouter initialEntries={[path]}>
            <Routes>
              <Route path="*" element={<>{ui}<Where /></>} />
            </Routes>
          </MemoryRouter>
        </AppUpdateProvider>
      </DownloadsProvider>
    </TranslationProvider>,
  );
}

const user = { id: 7, username: 'ann' };
const deps = (servers: ServerRecord[] = []): SidebarDeps => ({ loadServers: vi.fn(async () => servers), storage: window.localStorage });

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  document.documentElement.style.removeProperty('--sidebar-width');
});

describe('Sidebar', () => {
  it('is 65 px with auto hide until hovered, then 250 px, and publishes the width for the content', () => {
    localStorage.setItem('sidebarSettings', JSON.stringify({ compactMode: false, autoHide: true }));
    renderIn(<Sidebar user={user} deps={deps()} />);
    const nav = screen.getByTestId('sidebar');
    expect(nav.style.width).toBe('65px');
    expect(nav.classList.contains('sidenav-auto-hide-collapsed')).toBe(true);
    expect(document.documentElement.style.getPropertyValue('--sidebar-width')).toBe('65px');
    fireEvent.mouseEnter(nav);
    expect(nav.style.width).toBe('250px');
    expect(nav.classList.contains('sidenav-expanded')).toBe(true);
    expect(document.documentElement.style.getPropertyValue('--sidebar-width')).toBe('250px');
    fireEvent.mouseLeave(nav);
    expect(nav.style.width).toBe('65px');
  });

  it('follows sidebarSettingsChanged', () => {
    renderIn(<Sidebar user={user} deps={deps()} />);
    const nav = screen.getByTestId('sidebar');
    expect(nav.style.width).toBe('65px');
    act(() => void window.dispatchEvent(new CustomEvent('sidebarSettingsChanged', { detail: { compactMode: false, animationSpeed: 'none' } })));
    expect(nav.style.width).toBe('250px');
    expect(nav.style.transition).toBe('width 0s ease');
  });

  it('opens the downloads dialog on the tab the event asks for', async () => {
    renderIn(<Sidebar user={user} deps={deps()} />);
    act(() => void window.dispatchEvent(new CustomEvent('openDownloadsModal', { detail: { tab: 'finished' } })));
    const finished = await screen.findByRole('tab', { selected: true });
    expect(finished.textContent).toMatch(/finished/i);
  });

  it('a pinned server click opens its page; a drag of 6 px reorders, stores and does not navigate', async () => {
    const servers = [
      { s_id: 'srv-aaaaaaaa', s_name: 'Alpha' },
      { s_id: 'srv-bbbbbbbb', s_name: 'Beta' },
    ];
    localStorage.setItem('pinnedServers', JSON.stringify(servers.map((s, index) => ({ index, s_id: s.s_id, name: s.s_name, logo: '' }))));
    const events: Event[] = [];
    window.addEventListener('pinnedServersUpdated', (e) => events.push(e));
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
    const runFrames = () => act(() => frames.splice(0).forEach((cb) => cb(0)));
    renderIn(<Sidebar user={user} deps={deps(servers)} />);
    const alpha = await screen.findByRole('link', { name: 'Alpha' });
    const beta = screen.getByRole('link', { name: 'Beta' });
    const rect = (top: number) => ({ top, left: 0, width: 40, height: 40, right: 40, bottom: top + 40, x: 0, y: top, toJSON: () => '' });
    vi.spyOn(alpha.parentElement!, 'getBoundingClientRect').mockReturnValue(rect(100) as DOMRect);
    vi.spyOn(beta.parentElement!, 'getBoundingClientRect').mockReturnValue(rect(150) as DOMRect);
    vi.spyOn(alpha, 'getBoundingClientRect').mockReturnValue(rect(100) as DOMRect);

    fireEvent.pointerDown(alpha, { button: 0, clientX: 20, clientY: 120, pointerId: 1 });
    fireEvent.pointerMove(window, { clientX: 25, clientY: 120 });
    fireEvent.pointerUp(window, { clientX: 25, clientY: 120 });
    fireEvent.click(alpha);
    expect(screen.getByTestId('where').textContent).toBe('/server/srv-aaaaaaaa');

    fireEvent.pointerDown(alpha, { button: 0, clientX: 20, clientY: 120, pointerId: 1 });
    fireEvent.pointerMove(window, { clientX: 20, clientY: 126 });
    runFrames();
    expect(document.querySelector('.pinned-server-float')).not.toBeNull();
    expect(document.querySelector('.pinned-server-placeholder')).not.toBeNull();
    fireEvent.pointerMove(window, { clientX: 20, clientY: 170 });
    runFrames();
    fireEvent.pointerUp(window, { clientX: 20, clientY: 170 });
    fireEvent.click(screen.getByRole('link', { name: 'Alpha' }));
    expect(screen.getByTestId('where').textContent).toBe('/server/srv-aaaaaaaa');
    expect(JSON.parse(localStorage.getItem('pinnedServers')!).map((p: { name: string }) => p.name)).toEqual(['Beta', 'Alpha']);
    expect(events).toHaveLength(1);
  });
});

describe('NewsPage', () => {
  it('pages 25 posts as 12, 12 and 1 and then says it is caught up', async () => {
    const ids = Array.from({ length: 25 }, (_, i) => i + 1);
    const loadPage = vi.fn(async (page: number) => ({
      page,
      perPage: 12,
      items: ids.slice((page - 1) * 12, page * 12).map((id) => toNewsItem({ id, link: `https://x/${id}`, title: { rendered: `Post ${id}` } })),
      totalPages: 3,
      total: 25,
      fromCache: false,
    }));
    renderIn(<NewsPage user={user} loadPage={loadPage} />, '/news');
    await screen.findByRole('button', { name: 'Post 12' });
    expect(screen.getAllByRole('article')).toHaveLength(12);
    fireEvent.click(screen.getByRole('button', { name: 'Load more' }));
    await screen.findByRole('button', { name: 'Post 24' });
    fireEvent.click(screen.getByRole('button', { name: 'Load more' }));
    await screen.findByText("You're all caught up.");
    expect(screen.getAllByRole('article')).toHaveLength(25);
    expect(loadPage.mock.calls.map((c) => c[0])).toEqual([1, 2, 3]);
  });

  it('shows the failure with Retry, which loads again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const loadPage = vi
      .fn()
      .mockRejectedValueOnce(new Error('down'))
      .mockResolvedValueOnce({ page: 1, perPage: 12, items: [], totalPages: 1, total: 0, fromCache: false });
    renderIn(<NewsPage user={user} loadPage={loadPage} />, '/news');
    await screen.findByText("Couldn't load news. Please try again.");
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(screen.getByText('No news articles found.')).toBeTruthy());
  });
});
