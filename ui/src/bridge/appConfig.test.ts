import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell } from '../test/fakeShell';
import { AppConfig } from './appConfig';
import { initNativeBridge, resetNativeBridgeForTests } from './facade';

beforeEach(() => {
  resetNativeBridgeForTests();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
});

describe('AppConfig', () => {
  it('refuses before the bridge is ready', async () => {
    await expect(AppConfig.getConfig()).rejects.toThrow('Native bridge is not ready. Configuration cannot be retrieved.');
  });

  it('loads once, shares the load in progress, and trims the trailing slash', async () => {
    const shell = installFakeShell({ get_public_config: () => ({ backendUrl: 'https://k.app//' }) });
    await initNativeBridge();
    const [a, b] = await Promise.all([AppConfig.getConfig(), AppConfig.getConfig()]);
    expect(a).toBe(b);
    expect(await AppConfig.getBackendUrl()).toBe('https://k.app');
    expect(shell.callsOf('get_public_config')).toHaveLength(1);
    shell.handlers.set('get_public_config', () => ({ backendUrl: '' }));
    expect(await AppConfig.refreshConfig()).toEqual({ BACKEND_URL: AppConfig.CONFIG.BACKEND_URL });
  });

  it('does not cache a failed load', async () => {
    const shell = installFakeShell({
      get_public_config: () => {
        throw { code: 'IO_ERROR', message: 'x' };
      },
    });
    await initNativeBridge();
    await AppConfig.refreshConfig().catch(() => undefined);
    await AppConfig.preloadConfig();
    shell.handlers.set('get_public_config', () => ({ backendUrl: 'https://ok.app/' }));
    expect(await AppConfig.getBackendUrl()).toBe('https://ok.app');
    expect(AppConfig.getGitHubToken()).toBe('');
  });
});
