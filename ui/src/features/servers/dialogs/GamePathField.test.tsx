import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useSyncExternalStore } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastContext } from '../../../app/toasts/Toasts';
import { initNativeBridge, resetNativeBridgeForTests } from '../../../bridge/facade';
import { TranslationProvider } from '../../../i18n/TranslationProvider';
import { installFakeShell, removeFakeShell, type FakeShell } from '../../../test/fakeShell';
import { AddServerPathModel } from './addServerPathModel';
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

  // A check's answer can re-render the dialog after a key changed the field but before its input
  // event reached the page; the key must still count.
  it('keeps a key typed while a check answers, and Enter checks what the field holds', async () => {
    let answerRealmlist: (text: string) => void = () => {};
    const model = new AddServerPathModel({
      checkExecutable: async () => ({ isValid: true, allowConfirm: false, canCreateFolders: false, messageKey: '', text: 'ok' }),
      detectRealmlist: () => new Promise<string>((resolve) => (answerRealmlist = resolve)),
      pathDirname: (p) => p.slice(0, p.lastIndexOf('/')),
    });
    model.reset('default');
    model.setExpansion('wotlk');
    const used = vi.fn((exe: string) => model.usePath(exe));
    function Dialog() {
      const s = useSyncExternalStore(model.subscribe, model.getState);
      return <GamePathField inputId="path" clientType="default" value={s.executable} locked={false} checking={s.checking} onChange={(text) => model.typePath(text)} onPath={used} />;
    }
    render(
      <TranslationProvider initial="en">
        <ToastContext.Provider value={() => ''}>
          <Dialog />
        </ToastContext.Provider>
      </TranslationProvider>,
    );
    const field = screen.getByRole('textbox') as HTMLInputElement;
    fireEvent.change(field, { target: { value: '/games/a/Wow.exe' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await vi.waitFor(() => expect(model.state.result?.text).toBe('ok'));

    // The key lands in the field, then the realm list of the first path answers and renders.
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, '/games/b/Wow.exe');
    await act(async () => answerRealmlist('logon.a.test'));
    expect(field.value).toBe('/games/b/Wow.exe');
    fireEvent.input(field);
    expect(model.state.executable).toBe('/games/b/Wow.exe');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(used).toHaveBeenLastCalledWith('/games/b/Wow.exe');

    // A path the dialog sets itself still shows in the field.
    act(() => model.reset('default'));
    expect(field.value).toBe('');
  });
});
