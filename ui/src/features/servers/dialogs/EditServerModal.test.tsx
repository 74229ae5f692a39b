import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useLayoutEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastContext } from '../../../app/toasts/Toasts';
import { initNativeBridge, resetNativeBridgeForTests } from '../../../bridge/facade';
import { installFakeShell, removeFakeShell } from '../../../test/fakeShell';
import { TranslationProvider } from '../../../i18n/TranslationProvider';
import type { ServerRecord } from '../store/serverRecord';
import EditServerModal from './EditServerModal';

const store = vi.hoisted(() => ({ deleteServer: vi.fn(), updateServer: vi.fn() }));
vi.mock('../store/appServersStore', () => ({ serversStore: () => store }));

const outland: ServerRecord = { s_id: 'outland-1', s_name: 'Outland', s_version: 'wotlk' };

function dialog(server: ServerRecord, onClose = vi.fn()) {
  return (
    <TranslationProvider initial="en">
      <ToastContext.Provider value={() => ''}>
        <EditServerModal show onClose={onClose} user={{ id: 7 }} server={server} refreshServers={vi.fn()} />
      </ToastContext.Provider>
    </TranslationProvider>
  );
}

const nameField = () => document.getElementById('edit-server-name') as HTMLInputElement;

beforeEach(async () => {
  resetNativeBridgeForTests();
  installFakeShell({ get_user_data_path: () => '/data' });
  await initNativeBridge();
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  removeFakeShell();
});

describe('the edit server dialog', () => {
  it('holds its server by the time the page is painted', async () => {
    // Rendered as the app renders (not inside act), the dialog is read once its commit ended and
    // before any later task (the store's subscription, deferred effects) ran: what is painted first.
    const env = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    const actEnvironment = env.IS_REACT_ACT_ENVIRONMENT;
    env.IS_REACT_ACT_ENVIRONMENT = false;
    const host = document.body.appendChild(document.createElement('div'));
    const root = createRoot(host);
    try {
      const painted = new Promise<{ name?: string; dialog: boolean }>((resolve) => {
        function Probe() {
          useLayoutEffect(() => queueMicrotask(() => resolve({ name: nameField()?.value, dialog: !!document.querySelector('[role=dialog]') })), []);
          return null;
        }
        root.render(
          <>
            {dialog(outland)}
            <Probe />
          </>,
        );
      });
      expect(await painted).toEqual({ name: 'Outland', dialog: true });
    } finally {
      root.unmount();
      host.remove();
      env.IS_REACT_ACT_ENVIRONMENT = actEnvironment;
    }
  });

  it('keeps what the user typed and asked when the list hands over a fresh copy of the same server', async () => {
    const { rerender } = render(dialog(outland));
    fireEvent.change(nameField(), { target: { value: 'Outland PvP' } });
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(await screen.findByText('Delete this server?')).toBeTruthy();

    rerender(dialog({ ...outland }));
    expect(nameField().value).toBe('Outland PvP');
    expect(screen.getByText('Delete this server?')).toBeTruthy();

    rerender(dialog({ s_id: 'northrend-2', s_name: 'Northrend', s_version: 'wotlk' }));
    expect(nameField().value).toBe('Northrend');
    expect(screen.queryByText('Delete this server?')).toBeNull();
  });

  it('a server deleted here leaves the sidebar', async () => {
    const northrend: ServerRecord = { s_id: 'northrend-2', s_name: 'Northrend', s_version: 'wotlk' };
    store.deleteServer.mockResolvedValue([northrend]);
    localStorage.setItem('pinnedServers', JSON.stringify([
      { index: 0, s_id: 'outland-1', name: 'Outland', logo: '' },
      { index: 1, s_id: 'northrend-2', name: 'Northrend', logo: '' },
    ]));
    const sidebarTold = vi.fn();
    window.addEventListener('pinnedServersUpdated', sidebarTold);
    const onClose = vi.fn();
    render(dialog(outland, onClose));
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Delete server' }));
    await vi.waitFor(() => expect(onClose).toHaveBeenCalled());
    window.removeEventListener('pinnedServersUpdated', sidebarTold);
    expect(store.deleteServer).toHaveBeenCalledWith({ id: 7 }, 'outland-1');
    expect(JSON.parse(localStorage.getItem('pinnedServers')!)).toEqual([{ index: 0, s_id: 'northrend-2', name: 'Northrend', logo: 'public/default-image.jpg' }]);
    expect(sidebarTold).toHaveBeenCalled();
  });
});
