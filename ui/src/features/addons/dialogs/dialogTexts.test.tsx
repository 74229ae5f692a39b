import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { stringTables } from '../../../i18n/stringTables';
import { TranslationProvider } from '../../../i18n/TranslationProvider';
import { useTr } from '../text';
import { parseExportCode } from '../logic/exportCodes';
import ExportModal from './ExportModal';
import ImportModal from './ImportModal';
import MoveToFolderModal from './MoveToFolderModal';

// Dialog texts come from the chosen language's table.
function Localised({ children }: { children: (tr: ReturnType<typeof useTr>['tr']) => ReactNode }) {
  return <>{children(useTr().tr)}</>;
}

const inGerman = (ui: (tr: ReturnType<typeof useTr>['tr']) => ReactNode) =>
  render(
    <TranslationProvider initial="de">
      <Localised>{ui}</Localised>
    </TranslationProvider>,
  );

const de = (key: string) => key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown>)?.[part], stringTables.loaded['de']) as string;

beforeAll(() => stringTables.load('de'));
afterEach(cleanup);

describe('dialog texts in the chosen language', () => {
  it.each([
    ['not base64 JSON', 'not a code'],
    ['an empty list', btoa('[]')],
    ['ids that are not positive', btoa('[0,-3]')],
  ])('an invalid import code (%s) is refused in German', async (_name, code) => {
    const resolve = vi.fn();
    inGerman((tr) => <ImportModal show onClose={() => undefined} resolveImportAddons={resolve} tr={tr} />);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: code } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: de('modals.import.import') })));
    expect(screen.getByText(de('modals.import.invalidCode'))).toBeTruthy();
    expect(resolve).not.toHaveBeenCalled();
  });

  it('a code of more than 200 addons is refused in German, naming both counts', async () => {
    const resolve = vi.fn();
    inGerman((tr) => <ImportModal show onClose={() => undefined} resolveImportAddons={resolve} tr={tr} />);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: btoa(JSON.stringify(Array.from({ length: 201 }, (_, i) => i + 1))) } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: de('modals.import.import') })));
    expect(screen.getByText(de('modals.import.tooManyAddons').replace('{{count}}', '201').replace('{{max}}', '200'))).toBeTruthy();
    expect(resolve).not.toHaveBeenCalled();
  });

  it('an export of 201 installed addons stops at the bound it states, and its code imports whole', () => {
    const installed = Array.from({ length: 201 }, (_, i) => ({ id: i + 1, title: `Addon ${i + 1}` }));
    const { baseElement } = inGerman((tr) => <ExportModal show onClose={() => undefined} installedAddons={installed} showToastMessage={() => undefined} tr={tr} />);
    expect(screen.getByText(de('modals.export.codeLimit').replace('{{count}}', '200'))).toBeTruthy();
    // Found by class: a role query over 201 buttons is slow in this document.
    const items = [...baseElement.querySelectorAll<HTMLButtonElement>('button.export-item')];
    expect(items).toHaveLength(201);
    act(() => items.forEach((item) => item.click()));
    expect(items.map((b) => b.getAttribute('aria-pressed')).filter((x) => x === 'true')).toHaveLength(200);
    expect(items[200]!.disabled).toBe(true);
    fireEvent.click(screen.getByText(de('modals.export.export')));
    const code = baseElement.querySelector<HTMLInputElement>('input.export-code')!.value;
    expect(parseExportCode(code)).toEqual(installed.slice(0, 200).map((a) => a.id));
  });

  it('the move-to-folder dialog without folders says there are none yet', () => {
    inGerman((tr) => <MoveToFolderModal show addons={[{ id: 1 }]} folders={[]} currentOf={() => []} onClose={() => undefined} onMove={() => undefined} onCreateFolder={() => undefined} tr={tr} />);
    expect(screen.getByText(de('addonFolders.noFoldersYet'))).toBeTruthy();
  });
});
