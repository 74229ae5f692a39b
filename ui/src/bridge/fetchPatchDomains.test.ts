import { describe, expect, it, vi } from 'vitest';

vi.mock('../generated/buildSettings', () => ({
  PRODUCT_NAME: 'Kestrova',
  APP_VERSION: '0.0.0',
  BACKEND_URL: 'https://kestrova.app/',
  FETCH_PATCH_DOMAINS: ['Example.NET', 'cdn.example.org'],
}));

describe('fetch patch domains from the build settings', () => {
  it('replace the built-in list when the build defines them', async () => {
    const { FETCH_PATCH_DOMAINS, shouldRouteNatively } = await import('./fetchPatch');
    expect(FETCH_PATCH_DOMAINS).toEqual(['example.net', 'cdn.example.org']);
    expect(shouldRouteNatively('https://api.example.net/x')).toBe(true);
    expect(shouldRouteNatively('https://github.com/x')).toBe(false);
  });
});
