import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CatalogAddon } from '../../../engine/catalog/types';
import { TranslationProvider } from '../../../i18n/TranslationProvider';
import { nestedChildren, ownKeyOf } from '../logic/nested';
import NestedAddonConfirm from './NestedAddonConfirm';

// A catalogue addon that bundles the folders of two repository installs, both catalogue id 0.
const repo = (title: string, folder: string) => ({ id: 0, title, repoImport: true, custom_fields: { folder_list: [[folder, '1']], repo_url: `https://github.com/o/${title}` } }) as unknown as CatalogAddon;
const suite = { id: 5, title: 'Suite', custom_fields: { folder_list: [['Suite', '1'], ['RepoOne', '0'], ['RepoTwo', '0']] } } as unknown as CatalogAddon;
const installed: Record<string, CatalogAddon> = { Suite: suite, RepoOne: repo('repoone', 'RepoOne'), RepoTwo: repo('repotwo', 'RepoTwo') };

afterEach(cleanup);

describe('the nested-addon confirmation with two repository installs', () => {
  it.each([
    { off: ['repotwo'], kept: ['repoone'] },
    { off: ['repoone'], kept: ['repotwo'] },
    { off: ['repoone', 'repotwo'], kept: [] },
  ])('turning off $off keeps exactly $kept', ({ off, kept }) => {
    const confirm = vi.fn();
    const children = nestedChildren(suite, installed);
    render(
      <TranslationProvider initial="en">
        <NestedAddonConfirm
          show
          onClose={() => undefined}
          onConfirmDelete={confirm}
          addonToDelete={suite}
          newAddon={null}
          parentWarnings={[]}
          nestedAddons={children}
          keyOf={(a) => ownKeyOf(installed, a)}
          isInstallation={false}
          tr={(_key, english) => english}
        />
      </TranslationProvider>,
    );
    const switchOf = (title: string) => screen.getByText(new RegExp(`^${title} —`)).closest('label')!.querySelector('input')!;
    for (const title of off) fireEvent.click(switchOf(title));
    for (const title of ['repoone', 'repotwo']) expect(switchOf(title).checked).toBe(!off.includes(title));
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect((confirm.mock.calls[0]![0] as CatalogAddon[]).map((a) => a.title)).toEqual(kept);
  });
});
