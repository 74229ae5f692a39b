import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { TranslationProvider } from '../i18n/TranslationProvider';
import { App } from './App';

async function go(hash: string) {
  await act(async () => {
    window.location.hash = hash;
    window.dispatchEvent(new HashChangeEvent('hashchange'));
  });
}

// The pages are lazy chunks; load them once up front so each route renders as soon as it is shown.
beforeAll(async () => {
  await Promise.all([
    import('../features/account/LoginPage'),
    import('../features/servers/ServerPage'),
    import('../features/servers/ServersPage'),
  ]);
});

beforeEach(() => {
  window.location.hash = '';
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('App routes without a user', () => {
  it.each<[string, string]>([
    ['#/', 'login-page'],
    ['#/servers', 'login-page'],
    ['#/news', 'login-page'],
    ['#/settings', 'login-page'],
    ['#/server/42', 'server-page'],
    ['#/no/such/page', 'page-not-found'],
  ])('%s shows %s', async (hash, testId) => {
    render(
      <TranslationProvider initial="en">
        <App probe={async () => true} />
      </TranslationProvider>,
    );
    await go(hash);
    expect(await screen.findByTestId(testId)).toBeTruthy();
  });
});

describe('reconnect overlay', () => {
  it('appears while the backend is unreachable and leaves when it answers', async () => {
    vi.useFakeTimers();
    let up = false;
    render(
      <TranslationProvider initial="en">
        <App probe={async () => up} />
      </TranslationProvider>,
    );
    expect(document.getElementById('reconnect-overlay')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByText('Reconnecting to Kestrova')).toBeTruthy();
    expect(screen.getByText('Attempt 1...')).toBeTruthy();
    up = true;
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(document.getElementById('reconnect-overlay')).toBeNull();
  });

  it('reacts to failed requests reported by the HTTP client', async () => {
    render(
      <TranslationProvider initial="en">
        <App probe={async () => false} />
      </TranslationProvider>,
    );
    await act(async () => {
      window.dispatchEvent(new CustomEvent('connection-error', { detail: { code: 'ERR_NETWORK' } }));
    });
    expect(screen.getByRole('alert')).toBeTruthy();
  });
});
