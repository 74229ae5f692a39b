import { render, screen, waitFor, cleanup } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';

afterEach(() => {
  cleanup();
  delete window.__KESTROVA__;
});

describe('App', () => {
  it('shows the version the native side reports', async () => {
    const invoke = vi.fn().mockResolvedValue({ version: '9.9.9' });
    window.__KESTROVA__ = { invoke, listen: vi.fn() };
    render(<App />);
    await waitFor(() => expect(screen.getByText('9.9.9').id).toBe('app-version'));
    expect(invoke).toHaveBeenCalledWith('get_app_info');
  });
});
