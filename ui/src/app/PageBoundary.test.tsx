import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryRouter, Route, Routes, useNavigate } from 'react-router-dom';
import { TranslationProvider } from '../i18n/TranslationProvider';
import type { AppUser } from '../features/account/user';
import { PageBoundary } from './PageBoundary';

const sidebar = vi.hoisted(() => ({ fails: false }));

// The real sidebar reads the servers store; a stand-in shows where it would be.
vi.mock('../features/sidebar/SidebarLayout', () => ({
  SidebarLayout: ({ children }: { children: React.ReactNode }) => {
    if (sidebar.fails) throw new Error('sidebar broke');
    return (
      <div data-testid="sidebar">
        {children}
      </div>
    );
  },
}));

let go: (path: string) => void = () => undefined;
function Navigator() {
  go = useNavigate();
  return null;
}

function Broken(): never {
  throw new TypeError("Cannot read properties of undefined (reading 'toLowerCase')");
}

function renderAt(path: string) {
  const user = { id: 7 } as unknown as AppUser;
  render(
    <TranslationProvider initial="en">
      <MemoryRouter initialEntries={[path]}>
        <Navigator />
        <Routes>
          <Route path="/servers" element={<PageBoundary user={user}><Broken /></PageBoundary>} />
          <Route path="/news" element={<PageBoundary user={user}><p>News page</p></PageBoundary>} />
        </Routes>
      </MemoryRouter>
    </TranslationProvider>,
  );
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  sidebar.fails = false;
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('a page that fails to render', () => {
  it('shows the error beside the sidebar, and another page once the user goes there', async () => {
    renderAt('/servers');
    expect(screen.getByRole('alert').textContent).toContain('This page ran into a problem and could not be shown.');
    expect(screen.getByTestId('sidebar').contains(screen.getByRole('alert'))).toBe(true);
    await act(async () => go('/news'));
    expect(screen.getByText('News page')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows the error alone when the sidebar fails too', () => {
    sidebar.fails = true;
    renderAt('/servers');
    expect(screen.getByRole('alert').textContent).toContain('Choose another page in the sidebar, or refresh the window.');
    expect(screen.queryByTestId('sidebar')).toBeNull();
  });
});
