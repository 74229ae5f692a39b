import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { CatalogAddon } from '../../../engine/catalog/types';
import { TranslationProvider } from '../../../i18n/TranslationProvider';
import { MAX_CODE_IDS, parseExportCode } from '../logic/exportCodes';
import ExportModal from './ExportModal';

afterEach(cleanup);

// Each scan hands over new row objects for the same addons.
const scan = (count: number): CatalogAddon[] => Array.from({ length: count }, (_, i) => ({ id: i + 1, title: `Addon ${i + 1}` }));

function dialog(rows: CatalogAddon[]) {
  return (
    <TranslationProvider initial="en">
      <ExportModal show onClose={() => undefined} installedAddons={rows} showToastMessage={() => undefined} tr={(_key, english, vars) => english.replace('{{count}}', String(vars?.count ?? ''))} />
    </TranslationProvider>
  );
}

// In list order (Addon n is the n-th row); found by class, as two hundred look-ups by role are slow.
const row = (n: number) => document.querySelectorAll<HTMLButtonElement>('.export-item')[n - 1]!;
const exported = () => {
  fireEvent.click(screen.getByRole('button', { name: 'Export' }));
  return parseExportCode((screen.getByRole('textbox') as HTMLInputElement).value);
};

describe('the export choice across a rescan', () => {
  it('keeps the chosen addons chosen, and a second click takes one off', () => {
    const view = render(dialog(scan(3)));
    expect(row(3).textContent).toContain('Addon 3');
    fireEvent.click(row(1));
    fireEvent.click(row(3));
    view.rerender(dialog(scan(3)));
    expect(row(1).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(row(1));
    expect(row(1).getAttribute('aria-pressed')).toBe('false');
    expect(exported()).toEqual([3]);
  });

  it('at the bound only the addons not chosen are disabled', () => {
    const view = render(dialog(scan(MAX_CODE_IDS + 1)));
    for (let n = 1; n <= MAX_CODE_IDS; n++) fireEvent.click(row(n));
    view.rerender(dialog(scan(MAX_CODE_IDS + 1)));
    expect(row(1).disabled).toBe(false);
    expect(row(MAX_CODE_IDS + 1).disabled).toBe(true);
    fireEvent.click(row(1));
    fireEvent.click(row(MAX_CODE_IDS + 1));
    expect(exported()).toHaveLength(MAX_CODE_IDS);
  });
});
