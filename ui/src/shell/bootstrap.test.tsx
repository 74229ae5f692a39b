import { act, cleanup, screen, waitFor } from '@testing-library/react';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetNativeBridgeForTests } from '../bridge/facade';
import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { decideSetupMode, startRenderer } from './bootstrap';

describe('setup-mode decision', () => {
  it.each<[string, string, () => Promise<unknown>, boolean]>([
    ['hash alone', '#/setup', async () => ({ active: false }), true],
    ['native context', '#/servers', async () => ({ active: true, isDev: false, installDir: null }), true],
    ['neither', '', async () => ({ active: false }), false],
    ['failing context, no hash', '', async () => Promise.reject({ code: 'NOT_IMPLEMENTED', message: 'x' }), false],
    ['failing context, setup hash', '#/setup', async () => Promise.reject('x'), true],
    ['longer hash', '#/setup/step', async () => ({ active: false }), false],
    ['active not a boolean', '', async () => ({ active: 'true' }), false],
  ])('%s', async (_name, hash, context, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(await decideSetupMode(hash, context)).toBe(expected);
  });
});

const pageBody = /<body>([\s\S]*)<\/body>/.exec(readFileSync(join(__dirname, '../../index.html'), 'utf8'))![1]!;
let shell: FakeShell;
let root: Root | null = null;

function start(handlers: Parameters<typeof installFakeShell>[0]) {
  shell = installFakeShell({
    get_user_data_path: () => '/data',
    get_app_info: () => ({ version: '2.0.7', platform: 'linux', name: 'Kestrova' }),
    get_public_config: () => ({ backendUrl: 'https://kestrova.app/' }),
    set_window_background: () => null,
    write_dev_log: () => null,
    'plugin:window|is_maximized': () => false,
    ...handlers,
  });
  return act(async () => {
    root = await startRenderer(document);
  });
}

beforeEach(() => {
  resetNativeBridgeForTests();
  document.body.innerHTML = pageBody;
  document.documentElement.className = '';
  window.location.hash = '';
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  // The page started here runs timers of its own (heartbeat, sign-in checks) until it is unmounted.
  act(() => root?.unmount());
  root = null;
  cleanup();
  vi.restoreAllMocks();
  removeFakeShell();
});

describe('startRenderer', () => {
  it('in setup mode shows the installer chrome on a black window', async () => {
    await start({ get_setup_context: () => ({ active: true, isDev: false, installDir: null }) });
    const root = document.documentElement;
    expect(root.classList.contains('setup-mode')).toBe(true);
    expect(root.classList.contains('is-linux')).toBe(true);
    expect(document.querySelector('.app-name')!.textContent).toBe('Kestrova Installer');
    expect(document.getElementById('loading-screen')).toBeNull();
    expect(shell.callsOf('set_window_background').at(-1)).toEqual({ color: '#000000' });
    expect(await screen.findByTestId('setup-wizard')).toBeTruthy();
  });

  it('in normal mode renders the App in the stored native language and drops the loading screen', async () => {
    await start({ get_setup_context: () => ({ active: false }), get_app_language: () => 'de' });
    // German from the first render on: the table was loaded before it.
    expect(document.getElementById('minimize-button')!.getAttribute('data-tooltip')).toBe('Minimieren');
    expect(document.documentElement.classList.contains('setup-mode')).toBe(false);
    expect(shell.callsOf('set_window_background').at(-1)).toEqual({ color: '#121212' });
    expect(await screen.findByTestId('login-page')).toBeTruthy();
    expect(localStorage.getItem('appLanguage')).toBe('de');
    await waitFor(() => expect(document.getElementById('loading-screen')).toBeNull());
  });

  it('keeps going when native commands have not landed yet', async () => {
    await start({ set_window_background: undefined as never, get_public_config: undefined as never });
    expect(await screen.findByTestId('login-page')).toBeTruthy();
  });
});
