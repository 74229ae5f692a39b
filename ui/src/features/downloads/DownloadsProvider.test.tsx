import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { DownloadsStore, getDownloadsController } from '../../engine/downloads/DownloadsStore';
import { TranslationProvider } from '../../i18n/TranslationProvider';
import { DownloadsModal } from './DownloadsModal';
import { DownloadsProvider, useDownloads, useDownloadsController } from './DownloadsProvider';

describe('DownloadsProvider', () => {
  it('refuses use outside the provider', () => {
    expect(() => renderHook(() => useDownloads())).toThrow('useDownloads must be used within DownloadsProvider');
  });

  it('publishes its controller while mounted and counts active downloads', () => {
    const store = new DownloadsStore(null);
    const wrapper = ({ children }: { children: ReactNode }) => <DownloadsProvider store={store}>{children}</DownloadsProvider>;
    const { result, unmount } = renderHook(() => useDownloads(), { wrapper });
    expect(getDownloadsController()).toBe(store);
    act(() => {
      getDownloadsController()!.addDownload('silent-repo-1-1', { name: 'Bg', type: 'addon' });
      store.addDownload('e', { name: 'E', status: 'error' });
    });
    expect(result.current.activeDownloadsCount).toBe(1);
    unmount();
    expect(getDownloadsController()).toBeNull();
  });

  it('hands a reporter the live store without re-rendering it on every progress flush', () => {
    const store = new DownloadsStore(null);
    let renders = 0;
    const wrapper = ({ children }: { children: ReactNode }) => <DownloadsProvider store={store}>{children}</DownloadsProvider>;
    const { result } = renderHook(
      () => {
        renders++;
        return useDownloadsController();
      },
      { wrapper },
    );
    const before = renders;
    act(() => {
      result.current.addDownload('a', { name: 'Questie', type: 'addon' });
      result.current.updateDownload('a', { progress: 40 });
      store.flush();
    });
    expect(renders).toBe(before);
    expect(result.current.downloads['a']?.progress).toBe(40);
    expect(result.current.activeDownloads).toHaveLength(1);
  });

  it('shows ongoing rows with their figures and switches tabs on the window event', () => {
    const store = new DownloadsStore(null);
    store.addDownload('a', { name: 'Questie', type: 'addon', progress: 40 });
    render(
      <TranslationProvider initial="en">
        <DownloadsProvider store={store}>
          <DownloadsModal show onClose={() => undefined} />
        </DownloadsProvider>
      </TranslationProvider>,
    );
    expect(screen.getByText('Questie')).toBeTruthy();
    expect(screen.getByText('Unknown server')).toBeTruthy();
    expect(screen.getByText('40%')).toBeTruthy();
    act(() => {
      window.dispatchEvent(new CustomEvent('openDownloadsModal', { detail: { tab: 'finished' } }));
    });
    expect(screen.getByText('Completed downloads will appear here.')).toBeTruthy();
  });

  it('closes on Escape and on a press outside, not on a press inside', () => {
    const onClose = vi.fn();
    const { container } = render(
      <TranslationProvider initial="en">
        <DownloadsProvider store={new DownloadsStore(null)}>
          <DownloadsModal show onClose={onClose} />
        </DownloadsProvider>
      </TranslationProvider>,
    );
    fireEvent.mouseDown(container.querySelector('.modal-title')!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(container.querySelector('[role="dialog"]')!);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
