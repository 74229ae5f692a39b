import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TranslationProvider } from '../../../i18n/TranslationProvider';
import RepoInstallModal from './RepoInstallModal';

const tr = (_k: string | null, english: string, vars: Record<string, unknown> = {}) => english.replace(/\{\{(\w+)\}\}/g, (_m, n: string) => String(vars[n]));

function setup(inspect: (o: string, r: string) => Promise<unknown>, extra: Record<string, unknown> = {}) {
  const onInstall = vi.fn(async () => undefined);
  render(
    <TranslationProvider initial="en">
      <RepoInstallModal show onClose={() => undefined} onInstall={onInstall} currentExpansion="wotlk" tr={tr} inspect={inspect} {...extra} />
    </TranslationProvider>,
  );
  return { onInstall, url: screen.getByLabelText('Repository URL') as HTMLInputElement };
}

const chosenBranch = () => document.querySelector('.kestrova-select__single-value')?.textContent;

describe('RepoInstallModal', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => (cleanup(), vi.useRealTimers()));

  it('inspects once, 500 ms after the last change, and picks the expansion branch', async () => {
    const inspect = vi.fn(async () => ({ branches: ['main', 'wotlk', 'classic-era'], defaultBranch: 'main' }));
    const { url, onInstall } = setup(inspect);
    fireEvent.change(url, { target: { value: 'https://github.com/o/r' } });
    await act(async () => void vi.advanceTimersByTime(300));
    fireEvent.change(url, { target: { value: 'https://github.com/o/addon' } });
    await act(async () => void vi.advanceTimersByTime(499));
    expect(inspect).not.toHaveBeenCalled();
    await act(async () => void vi.advanceTimersByTime(1));
    expect(inspect).toHaveBeenCalledTimes(1);
    expect(inspect).toHaveBeenCalledWith('o', 'addon');
    expect(chosenBranch()).toBe('wotlk');
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Install' })));
    expect(onInstall).toHaveBeenCalledWith('https://github.com/o/addon', 'wotlk');
  });

  it('finds a branch of a long list by typing part of its name', async () => {
    const branches = ['main', 'wotlk', ...Array.from({ length: 40 }, (_, i) => `feature/${i}`), 'classic-era'];
    const { url, onInstall } = setup(async () => ({ branches, defaultBranch: 'main' }));
    fireEvent.change(url, { target: { value: 'https://github.com/o/r' } });
    await act(async () => void vi.advanceTimersByTime(500));
    const search = screen.getByLabelText('Branch') as HTMLInputElement;
    fireEvent.change(search, { target: { value: 'era' } });
    expect([...document.querySelectorAll('.kestrova-select__option')].map((o) => o.textContent)).toEqual(['classic-era']);
    fireEvent.keyDown(search, { key: 'Enter' });
    expect(chosenBranch()).toBe('classic-era');
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Install' })));
    expect(onInstall).toHaveBeenCalledWith('https://github.com/o/r', 'classic-era');
  });

  it('a failed inspection switches to a typed branch with a guess and shows the error', async () => {
    const inspect = vi.fn(async () => {
      throw new Error('rate limited');
    });
    const { url } = setup(inspect);
    fireEvent.change(url, { target: { value: 'https://github.com/o/r/tree/dev' } });
    await act(async () => void vi.advanceTimersByTime(500));
    expect((screen.getByLabelText('Branch') as HTMLInputElement).value).toBe('dev');
    expect(screen.getByText('rate limited')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Install' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('keeps the install button off for a URL that does not parse', async () => {
    const inspect = vi.fn();
    const { url } = setup(inspect);
    fireEvent.change(url, { target: { value: 'github.com/o/r' } });
    await act(async () => void vi.advanceTimersByTime(600));
    expect(inspect).not.toHaveBeenCalled();
    expect((screen.getByRole('button', { name: 'Install' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
