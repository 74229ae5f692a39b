import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CatalogAddon } from '../../../engine/catalog/types';
import type { InstalledAddons } from '../../../engine/scan/types';
import { TranslationProvider } from '../../../i18n/TranslationProvider';
import AddonSelectionModal from './AddonSelectionModal';

const bags = (id: number, title: string): CatalogAddon => ({ id, title, custom_fields: { folder_list: [['Bags', '1']] } });

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the confirmation of a folder several addons claim', () => {
  it('while a candidate installs, Escape, the close button and Cancel give no second answer', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let finish!: (placed: InstalledAddons | null) => void;
    const onInstall = vi.fn(() => new Promise<InstalledAddons | null>((resolve) => (finish = resolve)));
    const onInstalled = vi.fn();
    const onSkipped = vi.fn();
    const toast = vi.fn();
    render(
      <TranslationProvider initial="en">
        <AddonSelectionModal
          group={{ folderName: 'Bags', addons: [bags(1, 'Bags Plus'), bags(2, 'Bags Classic')] }}
          addonsDir="/wow/Interface/AddOns"
          tr={(_key, english) => english}
          toast={toast}
          onInstall={onInstall}
          onInstalled={onInstalled}
          onSkipped={onSkipped}
        />
      </TranslationProvider>,
    );
    fireEvent.click(screen.getAllByRole('button', { name: 'Install' })[0]!);

    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await act(async () => finish({}));
    await act(async () => vi.advanceTimersByTime(1500));

    expect(onInstall).toHaveBeenCalledTimes(1);
    expect(onSkipped).not.toHaveBeenCalled();
    expect(toast).not.toHaveBeenCalled();
    expect(onInstalled).toHaveBeenCalledTimes(1);
  });
});
