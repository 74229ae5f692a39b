import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TranslationProvider } from '../../i18n/TranslationProvider';
import { ToastContainer } from './Toasts';
import { newToastId, normalizeToastType, useToasts, type ToastRecord } from './useToasts';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('toast rules', () => {
  it.each<[unknown, string]>([
    [undefined, 'info'],
    ['', 'info'],
    ['error', 'danger'],
    ['ERROR', 'danger'],
    ['success', 'success'],
    ['danger', 'danger'],
    ['warning', 'warning'],
    ['info', 'info'],
    ['Success', 'info'],
    ['fatal', 'info'],
  ])('type %j shows as %s', (type, expected) => {
    expect(normalizeToastType(type)).toBe(expected);
  });

  it('gives different ids within one millisecond even with the same random number', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1700000000000);
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    const ids = new Set(Array.from({ length: 50 }, newToastId));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id.startsWith('1700000000000-')).toBe(true);
  });

  it('removes a toast after its duration and calls onExpire, even when onExpire throws', () => {
    const { result } = renderHook(() => useToasts());
    const onExpire = vi.fn(() => {
      throw new Error('ignored');
    });
    act(() => {
      result.current.showToastMessage('a', 'success', { onExpire });
      result.current.showToastMessage('b', 'info', { duration: 1000 });
    });
    expect(result.current.toasts.map((t) => t.message)).toEqual(['a', 'b']);
    act(() => vi.advanceTimersByTime(1000));
    expect(result.current.toasts.map((t) => t.message)).toEqual(['a']);
    act(() => vi.advanceTimersByTime(4000));
    expect(result.current.toasts).toEqual([]);
    expect(onExpire).toHaveBeenCalledOnce();
  });

  it('closes a toast when its action is clicked, without running its expiry', () => {
    const onExpire = vi.fn();
    const onAction = vi.fn(() => {
      throw new Error('ignored');
    });
    function Harness() {
      const { toasts, showToastMessage, removeToast } = useToasts();
      return (
        <TranslationProvider initial="en">
          <button onClick={() => showToastMessage('Saved', 'error', { actionLabel: 'Undo', onAction, onExpire })}>show</button>
          <ToastContainer toasts={toasts} onRemove={removeToast} />
        </TranslationProvider>
      );
    }
    render(<Harness />);
    fireEvent.click(screen.getByText('show'));
    expect(screen.getByRole('alert').querySelector('.bi-exclamation-circle-fill')).not.toBeNull();
    fireEvent.click(screen.getByText('Undo'));
    expect(onAction).toHaveBeenCalledOnce();
    expect(screen.queryByText('Saved')).toBeNull();
    act(() => vi.advanceTimersByTime(5000));
    expect(onExpire).not.toHaveBeenCalled();
  });

  it('closes with the dismiss callback when the toast has one, else removes it', () => {
    const onRemove = vi.fn();
    const dismiss = vi.fn();
    const base: Omit<ToastRecord, 'id' | 'message'> = { type: 'info', actionLabel: null, onAction: null, duration: 5000 };
    render(
      <TranslationProvider initial="en">
        <ToastContainer
          toasts={[
            { ...base, id: '1', message: 'one', dismiss },
            { ...base, id: '2', message: 'two', actionLabel: 'Label only' },
          ]}
          onRemove={onRemove}
        />
      </TranslationProvider>,
    );
    expect(screen.queryByText('Label only')).toBeNull();
    const closes = screen.getAllByRole('button', { name: 'Close' });
    closes.forEach((b) => fireEvent.click(b));
    expect(dismiss).toHaveBeenCalledOnce();
    expect(onRemove).toHaveBeenCalledWith('2');
  });

  it('renders nothing without toasts', () => {
    const { container } = render(
      <TranslationProvider initial="en">
        <ToastContainer toasts={[]} onRemove={() => undefined} />
      </TranslationProvider>,
    );
    expect(container.innerHTML).toBe('');
  });
});
