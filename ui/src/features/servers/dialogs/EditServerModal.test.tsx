import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastContext } from '../../../app/toasts/Toasts';
import { initNativeBridge, resetNativeBridgeForTests } from '../../../bridge/facade';
import { installFakeShell, removeFakeShell } from '../../../test/fakeShell';
import { TranslationProvider } from '../../../i18n/TranslationProvider';
import type { ServerRecord } from '../store/serverRecord';
import EditServerModal from './EditServerModal';

const outland: ServerRecord = { s_id: 'outland-1', s_name: 'Outland', s_version: 'wotlk' };

function dialog(server: ServerRecord) {
  return (
    <TranslationProvider initial="en">
      <ToastContext.Provider value={() => ''}>
        <EditServerModal show onClose={vi.fn()} user={{ id: 7 }} server={server} refreshServers={vi.fn()} />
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
  removeFakeShell();
});

describe('the edit server dialog', () => {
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
});
