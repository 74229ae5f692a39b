import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useParams } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastContext } from '../../app/toasts/Toasts';
import { TranslationProvider } from '../../i18n/TranslationProvider';
import type { ServersPageDeps } from './page/serversActions';
import { ServersPage } from './ServersPage';
import type { PinnedServer } from './store/pinnedServers';
import type { ServerRecord } from './store/serverRecord';

// The sidebar has its own tests and providers; here it only frames the page.
vi.mock('../sidebar/Sidebar', () => ({
  SidebarFrame: ({ children }: { children: React.ReactNode }) => <div className="content">{children}</div>,
}));

const USER = { id: 7 };
const records = (n: number): ServerRecord[] =>
  Array.from({ length: n }, (_, i) => ({ s_id: `server-00${i}`, s_name: `Server ${i}`, s_version: 'wotlk', s_image: 'logo.png' }));

function fakeDeps(servers: ServerRecord[], pins: PinnedServer[] = []) {
  let pinned = pins;
  return {
    store: {
      loadServers: vi.fn(async () => servers),
      deleteServer: vi.fn(async (_u: unknown, id: unknown) => servers.filter((s) => s.s_id !== id)),
      replaceServers: vi.fn(async (_u: unknown, list: ServerRecord[]) => list),
    },
    readPins: () => pinned,
    writePins: vi.fn((_u: unknown, list: PinnedServer[]) => ((pinned = list), true)),
    pinsChanged: vi.fn(),
  } satisfies ServersPageDeps;
}

function OpenedServer() {
  return <div data-testid="opened">{useParams().serverId}</div>;
}

let toasts: Array<[string, unknown]>;

async function renderPage(deps: ServersPageDeps) {
  render(
    <TranslationProvider initial="en">
      <ToastContext.Provider value={(message, type) => (toasts.push([message, type]), '')}>
        <MemoryRouter initialEntries={['/servers']}>
          <Routes>
            <Route path="/servers" element={<ServersPage user={USER} deps={deps} />} />
            <Route path="/server/:serverId" element={<OpenedServer />} />
          </Routes>
        </MemoryRouter>
      </ToastContext.Provider>
    </TranslationProvider>,
  );
  await screen.findAllByTestId('server-card');
}

const card = (id: string) => document.querySelector<HTMLElement>(`li[data-testid=server-card][data-server-id="${id}"]`)!;

// Cards laid out in a row, 100 px apart, so slot centres differ.
beforeEach(() => {
  toasts = [];
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const siblings = this.parentElement ? [...this.parentElement.children] : [];
    const left = Math.max(0, siblings.indexOf(this)) * 100;
    return { left, top: 0, width: 80, height: 60, right: left + 80, bottom: 60, x: left, y: 0, toJSON: () => ({}) } as DOMRect;
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  document.body.style.cursor = '';
});

function dragBy(el: HTMLElement, dx: number) {
  fireEvent.pointerDown(el, { button: 0, clientX: 10, clientY: 10 });
  fireEvent.pointerMove(window, { clientX: 10 + dx, clientY: 10 });
  fireEvent.pointerUp(window, { clientX: 10 + dx, clientY: 10 });
  fireEvent.click(el);
}

describe('servers page cards', () => {
  it('opens a card moved 5 px, but not one dragged 6 px', async () => {
    const deps = fakeDeps(records(3));
    await renderPage(deps);
    dragBy(card('server-000'), 6);
    expect(screen.queryByTestId('opened')).toBeNull();
    expect(deps.store.replaceServers).not.toHaveBeenCalled();
    dragBy(card('server-001'), 5);
    expect(screen.getByTestId('opened').textContent).toBe('server-001');
  });

  it('saves the dropped order and shows the old one again when saving fails', async () => {
    const deps = fakeDeps(records(3));
    deps.store.replaceServers.mockRejectedValueOnce(new Error('disk full'));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await renderPage(deps);
    await act(async () => dragBy(card('server-000'), 200));
    expect(deps.store.replaceServers.mock.calls[0]![1].map((s: ServerRecord) => [s.s_id, s.s_order])).toEqual([
      ['server-001', 0],
      ['server-002', 1],
      ['server-000', 2],
    ]);
    expect(console.error).toHaveBeenCalledWith('Error persisting server order:', expect.any(Error));
    expect(screen.getAllByTestId('server-card').map((li) => li.dataset.serverId)).toEqual(['server-000', 'server-001', 'server-002']);
  });

  it('refuses a sixth pin with a warning', async () => {
    const servers = records(6);
    const deps = fakeDeps(servers, servers.slice(0, 5).map((s, index) => ({ index, s_id: s.s_id!, name: s.s_name!, logo: 'logo.png' })));
    await renderPage(deps);
    const writes = deps.writePins.mock.calls.length;
    fireEvent.click(within(card('server-005')).getByTestId('server-card-menu'));
    fireEvent.click(screen.getByRole('button', { name: 'Pin server to sidebar' }));
    expect(toasts).toEqual([['You can only pin up to 5 servers. Please unpin a server first.', 'warning']]);
    expect(deps.writePins).toHaveBeenCalledTimes(writes);
    expect(deps.pinsChanged).not.toHaveBeenCalled();
  });

  it('does not call a pin that could not be stored pinned', async () => {
    const deps = fakeDeps(records(2), []);
    await renderPage(deps);
    deps.writePins.mockReturnValue(false);
    fireEvent.click(within(card('server-001')).getByTestId('server-card-menu'));
    fireEvent.click(screen.getByRole('button', { name: 'Pin server to sidebar' }));
    expect(toasts).toEqual([['An error occurred', 'error']]);
    expect(within(card('server-001')).queryByLabelText('Pinned')).toBeNull();
  });

  it('deletes after the confirmation and tells the sidebar', async () => {
    const deps = fakeDeps(records(2), [{ index: 1, s_id: 'server-001', name: 'Server 1', logo: 'logo.png' }]);
    await renderPage(deps);
    fireEvent.contextMenu(card('server-001'), { clientX: 50, clientY: 50 });
    fireEvent.click(within(screen.getByTestId('server-context-menu')).getByRole('button', { name: 'Delete server' }));
    expect(screen.getByText('Delete this server?')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByTestId('confirm-delete-server')));
    expect(deps.store.deleteServer).toHaveBeenCalledWith(USER, 'server-001');
    expect(deps.writePins).toHaveBeenLastCalledWith(USER, []);
    expect(deps.pinsChanged).toHaveBeenCalled();
    expect(toasts).toContainEqual(['Server deleted.', 'success']);
  });

  it('a click with the context menu open only closes it', async () => {
    await renderPage(fakeDeps(records(2)));
    fireEvent.contextMenu(card('server-000'), { clientX: 50, clientY: 50 });
    fireEvent.pointerDown(card('server-001'), { button: 0 });
    fireEvent.mouseDown(card('server-001'), { button: 0 });
    fireEvent.pointerUp(window);
    fireEvent.click(card('server-001'));
    expect(screen.queryByTestId('server-context-menu')).toBeNull();
    expect(screen.queryByTestId('opened')).toBeNull();
  });
});
