import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initNativeBridge, resetNativeBridgeForTests } from '../bridge/facade';
import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { LanguageModal } from './LanguageModal';
import { stringTables } from './stringTables';
import { TranslationProvider, useTranslation } from './TranslationProvider';

let shell: FakeShell;

function Probe() {
  const { t, locale, changeLanguage } = useTranslation();
  return (
    <div>
      <span data-testid="locale">{locale}</span>
      <span data-testid="text">{t('topbar.exit')}</span>
      <button onClick={() => changeLanguage('xx')}>bad</button>
      <button onClick={() => changeLanguage('ru')}>ru</button>
      <button onClick={() => changeLanguage('pl')}>pl</button>
    </div>
  );
}

beforeEach(async () => {
  resetNativeBridgeForTests();
  localStorage.clear();
  shell = installFakeShell({ set_app_language: () => null });
  await initNativeBridge();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  removeFakeShell();
});

describe('TranslationProvider', () => {
  it('changes language, stores it in both places and announces it', async () => {
    const events: unknown[] = [];
    const onChange = (e: Event) => events.push((e as CustomEvent).detail);
    window.addEventListener('languageChanged', onChange);
    render(
      <TranslationProvider initial="en">
        <Probe />
      </TranslationProvider>,
    );
    expect(screen.getByTestId('text').textContent).toBe('Exit');
    await act(async () => fireEvent.click(screen.getByText('ru')));
    await waitFor(() => expect(screen.getByTestId('text').textContent).toBe('Выход'));
    expect(localStorage.getItem('appLanguage')).toBe('ru');
    expect(shell.callsOf('set_app_language')).toEqual([{ language: 'ru' }]);
    expect(events).toEqual([{ locale: 'ru' }]);
    window.removeEventListener('languageChanged', onChange);
  });

  it('ignores unknown codes', async () => {
    const onChange = vi.fn();
    window.addEventListener('languageChanged', onChange);
    render(
      <TranslationProvider initial="de">
        <Probe />
      </TranslationProvider>,
    );
    await act(async () => fireEvent.click(screen.getByText('bad')));
    expect(screen.getByTestId('locale').textContent).toBe('de');
    expect(onChange).not.toHaveBeenCalled();
    expect(shell.callsOf('set_app_language')).toEqual([]);
    window.removeEventListener('languageChanged', onChange);
  });

  it('keeps the chosen language when the native side cannot store it', async () => {
    shell.handlers.delete('set_app_language');
    render(
      <TranslationProvider initial="en">
        <Probe />
      </TranslationProvider>,
    );
    await act(async () => fireEvent.click(screen.getByText('ru')));
    await waitFor(() => expect(screen.getByTestId('locale').textContent).toBe('ru'));
    expect(console.warn).toHaveBeenCalledWith('[Kestrova] Could not persist language:', expect.objectContaining({ code: 'NOT_IMPLEMENTED' }));
  });

  it('switches only once the table is there, and the last of quick choices wins', async () => {
    let arrive!: () => void;
    const slow = new Promise<void>((resolve) => (arrive = resolve));
    const load = stringTables.load.bind(stringTables);
    vi.spyOn(stringTables, 'load').mockImplementation(async (code) => {
      if (code === 'ru') await slow;
      return load(code);
    });
    render(
      <TranslationProvider initial="en">
        <Probe />
      </TranslationProvider>,
    );
    await act(async () => fireEvent.click(screen.getByText('ru')));
    expect(screen.getByTestId('locale').textContent).toBe('en');
    await act(async () => fireEvent.click(screen.getByText('pl')));
    await waitFor(() => expect(screen.getByTestId('text').textContent).toBe('Zamknij'));
    await act(async () => arrive());
    await act(async () => load('ru'));
    expect(screen.getByTestId('locale').textContent).toBe('pl');
    expect(localStorage.getItem('appLanguage')).toBe('pl');
    expect(shell.callsOf('set_app_language')).toEqual([{ language: 'pl' }]);
  });

  it('keeps the current language when a table cannot be loaded', async () => {
    vi.spyOn(stringTables, 'load').mockRejectedValue(new Error('chunk missing'));
    render(
      <TranslationProvider initial="en">
        <Probe />
      </TranslationProvider>,
    );
    await act(async () => fireEvent.click(screen.getByText('pl')));
    await waitFor(() => expect(console.warn).toHaveBeenCalled());
    expect(screen.getByTestId('locale').textContent).toBe('en');
    expect(localStorage.getItem('appLanguage')).toBeNull();
    expect(shell.callsOf('set_app_language')).toEqual([]);
  });

  it('fetches the starting language when it was not loaded before', async () => {
    render(
      <TranslationProvider initial="fr">
        <Probe />
      </TranslationProvider>,
    );
    await waitFor(() => expect(screen.getByTestId('text').textContent).toBe('Quitter'));
  });

  it('refuses use outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<Probe />)).toThrow('useTranslation must be used within TranslationProvider');
  });
});

describe('LanguageModal', () => {
  it('renders nothing while hidden', () => {
    const { container } = render(
      <TranslationProvider initial="en">
        <LanguageModal show={false} onClose={() => undefined} />
      </TranslationProvider>,
    );
    expect(container.innerHTML).toBe('');
  });

  it('offers ten languages, switches at once and stays open', async () => {
    const onClose = vi.fn();
    render(
      <TranslationProvider initial="en">
        <LanguageModal show onClose={onClose} />
      </TranslationProvider>,
    );
    fireEvent.keyDown(await screen.findByLabelText('Select Language'), { key: 'ArrowDown' });
    const options = document.querySelectorAll('.kestrova-select__option');
    expect(options).toHaveLength(10);
    await act(async () => fireEvent.click(screen.getByText('Deutsch')));
    expect(await screen.findByText('Sprache auswählen')).toBeTruthy();
    expect(shell.callsOf('set_app_language')).toEqual([{ language: 'de' }]);
    expect(onClose).not.toHaveBeenCalled();
    const closeButtons = screen.getAllByRole('button', { name: 'Schließen' });
    expect(closeButtons).toHaveLength(2);
    for (const b of closeButtons) fireEvent.click(b);
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
