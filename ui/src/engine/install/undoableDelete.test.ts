import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nativeBridge } from '../../bridge/facade';
import { startFsShellBridge, type FsShell } from '../../test/fsBackedShell';
import { removeFakeShell } from '../../test/fakeShell';
import type { CatalogAddon } from '../catalog/types';
import { AddonInstallQueue } from '../install-queue/AddonInstallQueue';
import { confirmNestedDelete, deleteAddon, deleteAddons, type DeleteContext } from './undoableDelete';
import { UndoRegistry, purgeStaleUndo } from './undoRegistry';

let shell: FsShell;
let toasts: Array<{ text: string; kind?: string; options?: Record<string, unknown> }>;
let registry: UndoRegistry;

const foo: CatalogAddon = { id: 1, title: 'Foo', post_type: 'wotlk-addons', custom_fields: { folder_list: [['Foo', '1'], ['Foo_Options', '0']] } };
const bar: CatalogAddon = { id: 2, title: 'Bar', custom_fields: { folder_list: [['Bar', '1'], ['Foo_Options', '0']] } };

function context(extra: Partial<DeleteContext> = {}): DeleteContext {
  return {
    files: nativeBridge,
    registry,
    addonsDir: shell.addonsDir,
    installedAddons: { Foo: foo, Bar: bar },
    showToastMessage: (text, kind, options) => {
      toasts.push({ text, kind, options });
    },
    rescan: vi.fn(),
    sleep: async () => undefined,
    countUninstall: vi.fn(),
    ...extra,
  };
}

const batches = () => {
  const root = path.join(shell.gameDir, 'Interface', '.kestrova-undo');
  return fs.existsSync(root) ? fs.readdirSync(root) : [];
};

beforeEach(async () => {
  shell = await startFsShellBridge();
  toasts = [];
  registry = new UndoRegistry();
  shell.write('Foo/Foo.toc', '## Title: Foo');
  shell.write('FooExtras/FooExtras.toc', '## Title:  Foo ');
  shell.write('Foo_Options/o.lua', 'o');
  shell.write('Bar/Bar.toc', '## Title: Bar');
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeShell();
  shell.cleanup();
});

describe('undoable delete', () => {
  it('stages the folders titled like the addon and its listed folders, and Undo puts them back', async () => {
    const before = shell.tree();
    const ctx = context({ installedAddons: { Foo: foo } });
    expect(await deleteAddon(ctx, foo)).toBe(true);
    expect(Object.keys(shell.tree()).filter((k) => k.endsWith('/'))).toEqual(['Bar/']);
    const toast = toasts.at(-1)!;
    expect(toast).toMatchObject({ text: '"Foo" and related folders deleted successfully.', kind: 'success', options: { duration: 10_000, actionLabel: 'Undo' } });
    expect(registry.keepIds(shell.addonsDir)).toHaveLength(1);

    await (toast.options!.onAction as () => Promise<void>)();
    expect(shell.tree()).toEqual(before);
    expect(toasts.at(-1)).toMatchObject({ text: '"Foo" was restored.', kind: 'success' });
    expect(registry.keepIds(shell.addonsDir)).toEqual([]);
    (toast.options!.onExpire as () => void)();
    expect(ctx.countUninstall).not.toHaveBeenCalled();
  });

  it('matches folders on the normalised title but names the addon by its own title', async () => {
    expect(await deleteAddon(context({ installedAddons: { Foo: foo }, normalizeTitle: (t) => t.trim().toLowerCase() }), foo)).toBe(true);
    expect(Object.keys(shell.tree()).filter((k) => k.endsWith('/'))).toEqual(['Bar/']);
    expect(toasts.at(-1)?.text).toBe('"Foo" and related folders deleted successfully.');
  });

  it('purges once when the toast expires, and the safety timer finds nothing left to do', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const ctx = context();
    await deleteAddon(ctx, foo);
    (toasts.at(-1)!.options!.onExpire as () => void)();
    await vi.runAllTimersAsync();
    expect(batches()).toEqual([]);
    expect(ctx.countUninstall).toHaveBeenCalledTimes(1);
    expect(ctx.countUninstall).toHaveBeenCalledWith(1, 'wotlk-addons');
  });

  it('the safety timer purges a batch whose toast was dismissed', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await deleteAddon(context(), foo);
    expect(batches()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(11_000);
    expect(batches()).toEqual([]);
  });

  // An install placed Foo again meanwhile: Undo brings back what it can, names what it could not,
  // and the staged copy of Foo is kept (never deleted with the batch).
  it('Undo keeps a folder it could not put back staged and names it', async () => {
    const ctx = context();
    await deleteAddon(ctx, foo);
    shell.write('Foo/Foo.toc', '## Title: Foo 2.0');
    await (toasts.at(-1)!.options!.onAction as () => Promise<void>)();
    expect(shell.tree()['Foo/Foo.toc']).toBe('## Title: Foo 2.0');
    expect(shell.tree()['FooExtras/FooExtras.toc']).toBe('## Title:  Foo ');
    const [batch] = batches();
    expect(fs.readFileSync(path.join(shell.gameDir, 'Interface', '.kestrova-undo', batch!, 'Foo', 'Foo.toc'), 'utf8')).toBe('## Title: Foo');
    expect(toasts.map((t) => [t.text, t.kind])).toContainEqual(['Not restored, a folder of the same name exists: Foo', 'warning']);
    // The page's next stale purge keeps it too (until the age rule ends it).
    expect(registry.keepIds(shell.addonsDir)).toEqual([batch]);
    await purgeStaleUndo({ files: nativeBridge, registry, runExclusive: (task) => task() }, shell.addonsDir);
    expect(batches()).toEqual([batch]);
  });

  // The page's purge asked while a delete waits in the chain must not take that delete's batch.
  it('a stale purge queued behind a delete keeps the batch its Undo offers', async () => {
    const queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
    const chain = <T,>(task: () => Promise<T>) => queue.runExclusive(task);
    let release!: () => void;
    const held = queue.runExclusive(() => new Promise<void>((r) => (release = r)));
    const deleting = deleteAddon(context({ runExclusive: chain }), foo);
    await new Promise((r) => setTimeout(r, 0));
    const purging = purgeStaleUndo({ files: nativeBridge, registry, runExclusive: chain }, shell.addonsDir);
    release();
    await Promise.all([held, deleting, purging]);
    expect(batches()).toHaveLength(1);
    await (toasts.at(-1)!.options!.onAction as () => Promise<void>)();
    expect(toasts.at(-1)).toMatchObject({ text: '"Foo" was restored.', kind: 'success' });
    expect(shell.tree()['Foo/Foo.toc']).toBe('## Title: Foo');
  });

  it('a bulk delete keeps the main folder of an installed addon that is not selected', async () => {
    const ctx = context({ installedAddons: { Foo: foo, Bar: bar, Opt: { id: 3, custom_fields: { folder_list: [['Foo_Options', '1']] } } } });
    await deleteAddons(ctx, [foo]);
    expect(Object.keys(shell.tree()).filter((k) => k.endsWith('/'))).toEqual(['Bar/', 'Foo_Options/']);
    expect(toasts.at(-1)?.text).toBe('Successfully deleted 1 addon(s).');
  });

  // A folder another installed addon lists stays for it, whichever delete runs; repository
  // installs (all id 0) are told apart by their main folders.
  const repo = (name: string, folders: Array<[string, '0' | '1']>): CatalogAddon => ({ id: 0, title: name, repoImport: true, custom_fields: { folder_list: folders } }) as CatalogAddon;
  const repoA = repo('RepoA', [['RepoA', '1'], ['Libs', '0'], ['RepoB', '0']]);
  const repoB = repo('RepoB', [['RepoB', '1'], ['Libs', '0']]);
  const other = repo('Other', [['Other', '1'], ['Libs', '0']]);
  const libUser: CatalogAddon = { id: 7, title: 'LibUser', custom_fields: { folder_list: [['LibUser', '1'], ['Foo_Options', '0']] } };
  it.each<{ name: string; installed: Record<string, CatalogAddon>; run: (ctx: DeleteContext) => Promise<boolean>; gone: string[]; kept: string[] }>([
    { name: 'one addon: the library of another stays', installed: { Foo: foo, LibUser: libUser }, run: (c) => deleteAddon(c, foo), gone: ['Foo', 'FooExtras'], kept: ['Foo_Options'] },
    { name: 'one repository install: the library of another stays', installed: { RepoB: repoB, Other: other }, run: (c) => deleteAddon(c, repoB), gone: ['RepoB'], kept: ['Libs', 'Other'] },
    { name: 'several: a non-main folder of an unselected addon stays', installed: { Foo: foo, Bar: bar }, run: (c) => deleteAddons(c, [foo]), gone: ['Foo', 'FooExtras'], kept: ['Foo_Options', 'Bar'] },
    { name: 'several: a folder only the selected addons list goes', installed: { Foo: foo, Bar: bar }, run: (c) => deleteAddons(c, [foo, bar]), gone: ['Foo', 'FooExtras', 'Foo_Options', 'Bar'], kept: [] },
    { name: 'several repository installs: the unselected one keeps its folders', installed: { RepoA: repoA, RepoB: repoB }, run: (c) => deleteAddons(c, [repoA]), gone: ['RepoA'], kept: ['RepoB', 'Libs'] },
    { name: 'the nested confirmation: the confirmed main folder goes, a shared library stays', installed: { RepoA: repoA, RepoB: repoB }, run: (c) => confirmNestedDelete(c, repoB, []), gone: ['RepoB'], kept: ['Libs', 'RepoA'] },
  ])('$name', async ({ installed, run, gone, kept }) => {
    for (const name of ['RepoA', 'RepoB', 'Other', 'LibUser']) shell.write(`${name}/${name}.toc`, `## Title: ${name}`);
    shell.write('Libs/LibStub.lua', 'lib');
    expect(await run(context({ installedAddons: installed }))).toBe(true);
    const left = new Set(Object.keys(shell.tree()).filter((k) => k.endsWith('/')).map((k) => k.slice(0, -1)));
    expect(gone.filter((f) => left.has(f))).toEqual([]);
    expect(kept.filter((f) => !left.has(f))).toEqual([]);
  });

  // Every failure text reads through its key, so a chosen language reaches it.
  const keysOnly = (key: string, vars?: Record<string, unknown>) => `«${key}${vars?.['addonTitle'] ? ` ${String(vars['addonTitle'])}` : ''}»`;
  const refused = { code: 'EPERM', message: '' };
  const broken = { code: 'IO_ERROR', message: 'disk error' };
  it.each<{ name: string; failure: unknown; run: (ctx: DeleteContext) => Promise<boolean>; toast: [string, string] }>([
    { name: 'a bulk delete that finds no folder', failure: null, run: (c) => deleteAddons(c, [{ id: 9, title: 'Gone', custom_fields: { folder_list: [['Gone', '1']] } }]), toast: ['«toasts.noFoldersFoundToDelete»', 'warning'] },
    { name: 'one addon refused by permissions', failure: refused, run: (c) => deleteAddon(c, foo), toast: ['«toasts.cannotDeleteAddonPermission Foo»', 'danger'] },
    { name: 'a bulk delete refused by permissions', failure: refused, run: (c) => deleteAddons(c, [foo]), toast: ['«toasts.cannotDeleteAddonsPermission»', 'danger'] },
    { name: 'a bulk delete that fails', failure: broken, run: (c) => deleteAddons(c, [foo]), toast: ['«toasts.failedToDeleteSelectedAddons»', 'danger'] },
    { name: 'the nested confirmation refused by permissions', failure: refused, run: (c) => confirmNestedDelete(c, foo, []), toast: ['«toasts.cannotDeleteAddonsPermission»', 'danger'] },
    { name: 'the nested confirmation that fails', failure: broken, run: (c) => confirmNestedDelete(c, foo, []), toast: ['«toasts.failedToDeleteAddons»', 'danger'] },
  ])('$name says so through its key', async ({ failure, run, toast }) => {
    if (failure) shell.failures.push({ cmd: 'stage_addon_folders_for_undo', when: () => true, error: failure });
    expect(await run(context({ installedAddons: { Foo: foo }, t: keysOnly }))).toBe(false);
    expect([toasts.at(-1)?.text, toasts.at(-1)?.kind]).toEqual(toast);
  });

  it('an addon with nested children opens the confirmation instead', async () => {
    const openDeleteConfirmation = vi.fn();
    const ctx = context({ findChildAddons: (a) => (a.id === 1 ? [bar] : []), findParentAddons: () => [], openDeleteConfirmation });
    expect(await deleteAddon(ctx, foo)).toBe(false);
    expect(openDeleteConfirmation).toHaveBeenCalledWith({ addon: foo, parents: [], children: [bar] });
    expect(batches()).toEqual([]);
  });
});
