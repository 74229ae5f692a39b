import { describe, expect, it, vi } from 'vitest';
import type { CatalogAddon } from '../../../engine/catalog/types';
import { continueNestedInstall } from './nestedInstall';

const addon = (id: number, folders: Array<[string, string]>): CatalogAddon => ({ id, custom_fields: { folder_list: folders } });

describe('continueNestedInstall', () => {
  const replaced = addon(1, [['Old', '1'], ['Shared', '0'], ['Lib', '0']]);
  const child = addon(2, [['Lib', '1'], ['ChildExtra', '0']]);
  const next = addon(3, [['New', '1'], ['Shared', '0']]);

  it('installs first, then removes old and kept nested folders except those the new addon placed', async () => {
    const order: string[] = [];
    const deps = {
      install: vi.fn(async () => (order.push('install'), true)),
      deleteFolder: vi.fn(async (p: string) => order.push(`delete ${p}`)),
      fileExists: vi.fn(async (p: string) => p !== '/g/AddOns/ChildExtra'),
      rescan: vi.fn(() => order.push('rescan')),
      toast: vi.fn(),
      addonsDir: '/g/AddOns',
      installed: () => ({}),
    };
    expect(await continueNestedInstall(deps, replaced, next, [child])).toBe(true);
    expect(order).toEqual(['install', 'delete /g/AddOns/Old', 'delete /g/AddOns/Lib', 'rescan']);
    expect(deps.toast).toHaveBeenCalledWith('Successfully deleted addon(s).', 'success');
  });

  // A library folder a third installed addon also lists stays; so do the new addon's own folders.
  it('keeps folders another installed addon lists', async () => {
    const third = addon(9, [['Third', '1'], ['Lib', '0'], ['ChildExtra', '0']]);
    const deleted: string[] = [];
    const deps = {
      install: vi.fn(async () => true),
      deleteFolder: vi.fn(async (p: string) => void deleted.push(p)),
      fileExists: vi.fn(async () => true),
      rescan: vi.fn(),
      toast: vi.fn(),
      addonsDir: '/g/AddOns',
      installed: () => ({ Old: replaced, Lib: child, Third: third, New: next }),
    };
    expect(await continueNestedInstall(deps, replaced, next, [child])).toBe(true);
    expect(deleted).toEqual(['/g/AddOns/Old']);
  });

  it('removes nothing when the install failed', async () => {
    const deps = { install: vi.fn(async () => false), deleteFolder: vi.fn(), fileExists: vi.fn(async () => true), rescan: vi.fn(), toast: vi.fn(), addonsDir: '/g/AddOns', installed: () => ({}) };
    expect(await continueNestedInstall(deps, replaced, next, [child])).toBe(false);
    expect(deps.deleteFolder).not.toHaveBeenCalled();
    expect(deps.rescan).not.toHaveBeenCalled();
  });
});
