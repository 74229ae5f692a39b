import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastContext } from '../../../app/toasts/Toasts';
import { initNativeBridge, resetNativeBridgeForTests } from '../../../bridge/facade';
import { TranslationProvider } from '../../../i18n/TranslationProvider';
import { installFakeShell, removeFakeShell, type FakeShell } from '../../../test/fakeShell';
import { GamePathField } from './ServerFormFields';

let shell: FakeShell;

beforeEach(async () => {
  resetNativeBridgeForTests();
  shell = installFakeShell({ get_user_data_path: () => '/data', show_open_dialog: () => ({ canceled: true, filePaths: [] }) });
  await initNativeBridge();
});
afterEach(() => {
  cleanup();
  removeFakeShell();
});

describe('the game path field', () => {
  it('names the file chooser’s executable filter in the chosen language', async () => {
    render(
      <TranslationProvider initial="es">
        <ToastContext.Provider value={() => ''}>
          <GamePathField inputId="path" clientType="default" value="" locked={false} checking={false} onChange={vi.fn()} onPath={vi.fn(async () => undefined)} />
        </ToastContext.Provider>
      </TranslationProvider>,
    );
    fireEvent.click(await screen.findByRole('button', { name: 'Examinar' }));
    await vi.waitFor(() => expect(shell.callsOf('show_open_dialog')).toHaveLength(1));
    expect(shell.callsOf('show_open_dialog')[0]).toEqual({ options: { properties: ['openFile'], filters: [{ name: 'Archivos ejecutables', extensions: ['exe'] }] } });
  });
});
