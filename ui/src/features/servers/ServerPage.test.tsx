import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConnectionProvider } from '../../app/connection/ConnectionProvider';
import { ToastContext } from '../../app/toasts/Toasts';
import { TranslationProvider } from '../../i18n/TranslationProvider';
import { ServerPage, type ServerPageDeps } from './ServerPage';
import type { ServerRecord } from './store/serverRecord';

// The addon pages have their own tests and providers; here they only take their place.
vi.mock('../addons/AddonsPage', () => ({ default: () => <div data-testid="addons-page" /> }));
vi.mock('../classic/ClassicAddonsPage', () => ({ default: () => <div data-testid="classic-addons-page" /> }));

// Charts need a real canvas; here they only take their place.
vi.mock('react-chartjs-2', () => ({ Bar: () => null, Line: () => null, Pie: () => null }));

// The sidebar has its own tests and providers; here it only frames the page.
vi.mock('../sidebar/Sidebar', () => ({
  SidebarFrame: ({ children }: { children: React.ReactNode }) => <div className="content">{children}</div>,
}));

const USER = { id: 7 };
const EXE = '/games/wow/Wow.exe';
const record = (id: string, name: string, version = 'wotlk'): ServerRecord => ({
  s_id: id,
  s_name: name,
  s_version: version,
  s_path: EXE,
  s_dir: '/games/wow',
  s_realmlist: 'logon.example.com',
});

function fakeDeps(load: () => Promise<ServerRecord[]>) {
  const handlers = new Map<string, Set<(p: unknown) => void>>();
  const deps = {
    loadServers: vi.fn(load),
    on: (name: string, h: unknown) => void (handlers.get(name) ?? handlers.set(name, new Set()).get(name)!).add(h as (p: unknown) => void),
    off: (name: string, h: unknown) => void handlers.get(name)?.delete(h as (p: unknown) => void),
    startProcessMonitoring: vi.fn(async () => null),
    stopProcessMonitoring: vi.fn(async () => null),
    pathJoin: (...parts: string[]) => parts.join('/'),
    fileExists: vi.fn(async () => false),
    readFile: vi.fn(async () => ''),
    readDir: vi.fn(async () => []),
    launchExe: vi.fn(async () => 'Launched'),
    restartExe: vi.fn(async () => 'Restarted'),
    updateSessionRealmlist: vi.fn(async () => null),
    openDirectory: vi.fn(async () => null),
    pathNormalize: (p: string) => p,
    loadSessions: vi.fn(async (): Promise<unknown> => []),
    clearSessions: vi.fn(async (): Promise<unknown> => null),
  } satisfies ServerPageDeps;
  const emit = (name: string, payload: unknown) => act(() => handlers.get(name)?.forEach((h) => h(payload)));
  return { deps, emit };
}

// The page listens in an effect that may run after the button shows; monitoring starts once it does.
const listening = (deps: ServerPageDeps) => vi.waitFor(() => expect(deps.startProcessMonitoring).toHaveBeenCalled());

let toasts: Array<[string, unknown]>;

async function renderAt(path: string, deps: ServerPageDeps) {
  render(
    <TranslationProvider initial="en">
      <ConnectionProvider probe={async () => true}>
        <ToastContext.Provider value={(message, type) => (toasts.push([message, type]), '')}>
          <MemoryRouter initialEntries={[path]}>
            <Routes>
              <Route path="/server/:serverId" element={<ServerPage user={USER} deps={deps} />} />
            </Routes>
          </MemoryRouter>
        </ToastContext.Provider>
      </ConnectionProvider>
    </TranslationProvider>,
  );
}

beforeEach(() => {
  toasts = [];
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const three = [record('server-aaa', 'Alpha'), record('server-bbb', 'Beta'), record('server-ccc', 'Gamma')];

describe('server page', () => {
  it('opens the third record of the display order for /server/2 and watches its game', async () => {
    const { deps } = fakeDeps(async () => three);
    await renderAt('/server/2', deps);
    expect(await screen.findByText('Gamma')).toBeTruthy();
    await vi.waitFor(() => expect(deps.startProcessMonitoring).toHaveBeenCalledWith(EXE, '2', 3000));
    expect(deps.updateSessionRealmlist).toHaveBeenCalledWith(EXE, 'logon.example.com');
    cleanup();
    expect(deps.stopProcessMonitoring).toHaveBeenCalledWith(EXE);
  });

  it('follows only the status events of its own server id', async () => {
    const { deps, emit } = fakeDeps(async () => three);
    await renderAt('/server/server-aaa', deps);
    const button = await screen.findByTestId('game-button');
    expect(button.textContent).toBe('Launch');
    await listening(deps);
    emit('process-status-update', { exePath: EXE, serverId: 'server-bbb', running: true });
    expect(button.textContent).toBe('Launch');
    emit('process-status-update', { exePath: EXE, serverId: 'server-aaa', running: true });
    expect(button.textContent).toBe('Restart game');
    expect(button.dataset.gameState).toBe('running');
    fireEvent.click(button);
    expect(deps.restartExe).toHaveBeenCalledWith(EXE);
  });

  it('launches with the whole record and shows a missing Wine as its own text', async () => {
    const { deps } = fakeDeps(async () => three);
    deps.launchExe.mockRejectedValueOnce({ code: 'WINE_MISSING', message: 'Wine was not found' });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await renderAt('/server/server-aaa', deps);
    const button = await screen.findByTestId('game-button');
    await act(async () => fireEvent.click(button));
    expect(deps.launchExe).toHaveBeenCalledWith(EXE, three[0]);
    expect(toasts).toEqual([['Wine is required to launch World of Warcraft on Linux. Install wine64 and try again.', 'danger']]);
  });

  it('shows the summary of an ended session of a default client', async () => {
    const { deps, emit } = fakeDeps(async () => three);
    await renderAt('/server/server-aaa', deps);
    await screen.findByTestId('game-button');
    await listening(deps);
    emit('session-ended', {
      exePath: EXE,
      serverId: 'server-aaa',
      session: { startTime: '2024-03-03T10:00:00Z', endTime: '2024-03-03T11:30:00Z', durationMinutes: 90, realmlist: 'logon.example.com' },
    });
    // The summary is a chunk of its own; its first load can take a while on a busy machine.
    expect(await screen.findByText('Game Session Summary', {}, { timeout: 10_000 })).toBeTruthy();
    expect(screen.getByText('You have been playing for 1h 30m.')).toBeTruthy();
  });

  it.each<[string, () => Promise<unknown>, Array<[string, unknown]>, boolean]>([
    ['a clear that succeeded says so and empties the list', async () => [], [['All sessions cleared!', 'success']], true],
    [
      'a clear that failed says why and keeps the list',
      async () => Promise.reject({ code: 'IO_ERROR', message: 'Read-only file system (os error 30)' }),
      [['The sessions could not be cleared: Read-only file system (os error 30)', 'danger']],
      false,
    ],
  ])('%s', async (_name, clear, expected, emptied) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { deps } = fakeDeps(async () => three);
    deps.loadSessions.mockResolvedValueOnce([{ startTime: '2024-03-03T10:00:00Z', endTime: '2024-03-03T11:30:00Z', durationMinutes: 90, realmlist: '' }]);
    deps.clearSessions.mockImplementationOnce(clear);
    await renderAt('/server/server-aaa', deps);
    fireEvent.click(await screen.findByTestId('server-page-menu'));
    fireEvent.click(screen.getByText('Gameplay sessions'));
    fireEvent.click(await screen.findByText('Clear All', {}, { timeout: 10_000 }));
    await act(async () => fireEvent.click(screen.getByText('Delete')));
    expect(deps.clearSessions).toHaveBeenCalledWith(EXE);
    await vi.waitFor(() => expect(toasts).toEqual(expected));
    expect(screen.queryByText('No sessions found!') !== null).toBe(emptied);
  });

  it('gives a classic client no game button, no summary and no realm list report', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    const { deps, emit } = fakeDeps(async () => [record('server-aaa', 'Classic one', 'wotlk-classic')]);
    await renderAt('/server/server-aaa', deps);
    await screen.findByText('Classic one');
    expect(screen.queryByTestId('game-button')).toBeNull();
    emit('session-ended', { exePath: EXE, serverId: 'server-aaa', session: { startTime: '', endTime: '', durationMinutes: 9, realmlist: '' } });
    expect(screen.queryByText('Game Session Summary')).toBeNull();
    expect(deps.updateSessionRealmlist).not.toHaveBeenCalled();
    expect(screen.queryByRole('tab', { name: 'Discover' })).toBeNull();
  });

  it.each<[string, boolean, () => Promise<ServerRecord[]>]>([
    ['an unknown server', true, async () => three],
    ['a store failure', true, async () => Promise.reject(new Error('Invalid server id'))],
    ['a lost network (keeps waiting)', false, async () => Promise.reject(Object.assign(new Error('x'), { code: 'ERR_NETWORK' }))],
  ])('%s shows "Server not found": %s', async (_name, notFound, load) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { deps } = fakeDeps(load);
    await renderAt('/server/server-zzz', deps);
    await vi.waitFor(() => expect(console.error).toHaveBeenCalled());
    expect(screen.queryByText('Server not found') !== null).toBe(notFound);
  });

  it('switches to Browse Addons and tells the addon page what was typed', async () => {
    const { deps } = fakeDeps(async () => three);
    const queries: unknown[] = [];
    const listener = (e: Event) => queries.push((e as CustomEvent).detail);
    window.addEventListener('globalAddonsSearch', listener);
    await renderAt('/server/server-aaa', deps);
    fireEvent.change(await screen.findByPlaceholderText('Search addons...'), { target: { value: 'quest' } });
    expect(queries).toEqual([{ query: 'quest' }]);
    expect(screen.getByRole('tab', { name: 'Browse Addons' }).getAttribute('aria-selected')).toBe('true');
    window.removeEventListener('globalAddonsSearch', listener);
  });
});
