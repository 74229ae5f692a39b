import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastContainer } from '../../app/toasts/Toasts';
import { TranslationProvider } from '../../i18n/TranslationProvider';
import { usePageToasts } from './usePageToasts';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// A page with one undo-style toast: an action button and an expiry action.
function mount(onExpire: () => unknown) {
  const onAction = vi.fn();
  let show: ReturnType<typeof usePageToasts>['showToastMessage'] = () => '';
  function Page() {
    const toasts = usePageToasts();
    show = toasts.showToastMessage;
    return <ToastContainer toasts={toasts.toasts} onRemove={toasts.removeToast} />;
  }
  render(
    <TranslationProvider initial="en">
      <Page />
    </TranslationProvider>,
  );
  act(() => void show('Deleted', 'success', { duration: 8000, actionLabel: 'Undo', onAction, onExpire }));
  return { onAction };
}

describe('page toasts', () => {
  it.each([
    ['time-out', () => act(() => void vi.advanceTimersByTime(8000)), 1],
    ['the close button', () => fireEvent.click(screen.getByRole('button', { name: 'Close' })), 1],
    ['the action button', () => fireEvent.click(screen.getByRole('button', { name: 'Undo' })), 0],
  ])('closing by %s runs the expiry action %i time(s)', (_how, close, runs) => {
    const onExpire = vi.fn();
    const { onAction } = mount(onExpire);
    close();
    expect(screen.queryByText('Deleted')).toBeNull();
    act(() => void vi.advanceTimersByTime(10_000));
    expect(onExpire).toHaveBeenCalledTimes(runs);
    expect(onAction).toHaveBeenCalledTimes(runs === 0 ? 1 : 0);
  });

  it('logs a failing expiry action and still closes the toast', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    mount(() => Promise.reject(new Error('purge failed')));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await act(async () => undefined);
    expect(screen.queryByText('Deleted')).toBeNull();
    expect(log).toHaveBeenCalledWith('[Kestrova] Toast expiry action failed:', expect.any(Error));
  });
});
