import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nativeBridge } from '../../bridge/facade';
import { startFsShellBridge, type FsShell } from '../../test/fsBackedShell';
import { removeFakeShell } from '../../test/fakeShell';
import { runExclusive } from '../install-queue/AddonInstallQueue';
import { UndoRegistry } from '../install/undoRegistry';
import { deleteClassicAddon, type ClassicDeleteContext } from './ClassicDelete';
import { checkInstalledClassicAddons } from './ClassicTracking';

let shell: FsShell;
let toasts: Array<{ text: string; kind?: string; onAction?: () => Promise<void> }>;
let skipIds: Set<string>;

const RECORD = JSON.stringify({ id: 7, name: 'Foo', modules: ['Foo', 'Foo_Options'], installDate: '2020-01-01T00:00:00.000Z' }, null, 2);
const recordPath = () => path.join(shell.addonsDir, '.kestrova-classic', '7.json');
const undoRoot = () => path.join(shell.gameDir, 'Interface', '.kestrova-undo');

function context(): ClassicDeleteContext {
  return {
    files: nativeBridge,
    registry: new UndoRegistry(),
    gamePath: shell.gameDir,
    skipIds,
    toast: (text, kind, options) => {
      toasts.push({ text, kind, onAction: options?.onAction as (() => Promise<void>) | undefined });
    },
    rescan: () => undefined,
    sleep: async () => undefined,
  };
}

beforeEach(async () => {
  shell = await startFsShellBridge();
  toasts = [];
  skipIds = new Set();
  shell.write('Foo/Foo.toc', '## Title: Foo');
  shell.write('Foo_Options/o.lua', 'o');
  shell.write('.kestrova-classic/7.json', RECORD);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
  shell.cleanup();
});

async function deleteFoo(): Promise<() => Promise<void>> {
  const installed = await checkInstalledClassicAddons(nativeBridge, shell.gameDir);
  expect(await deleteClassicAddon(context(), installed['7']!)).toBe(true);
  expect(fs.existsSync(recordPath())).toBe(false);
  expect(skipIds.has('7')).toBe(true);
  return toasts.at(-1)!.onAction!;
}

describe('classic delete and its Undo', () => {
  it('Undo brings back the folders and the record', async () => {
    const undo = await deleteFoo();
    await undo();
    expect(fs.readFileSync(recordPath(), 'utf8')).toBe(RECORD);
    expect(Object.keys(shell.tree()).filter((k) => k.endsWith('/'))).toEqual(['.kestrova-classic/', 'Foo/', 'Foo_Options/']);
    expect(toasts.at(-1)).toMatchObject({ text: '"Foo" was restored.', kind: 'success' });
    expect(skipIds.size).toBe(0);
  });

  it('an Undo whose batch is already gone says so and writes no record back', async () => {
    const undo = await deleteFoo();
    fs.rmSync(undoRoot(), { recursive: true, force: true });
    await undo();
    expect(toasts.at(-1)).toMatchObject({ text: 'Failed to undo the deletion.', kind: 'danger' });
    expect(toasts.some((t) => t.text.includes('was restored'))).toBe(false);
    expect(fs.existsSync(recordPath())).toBe(false);
    await vi.waitFor(() => expect(skipIds.size).toBe(0));
  });

  it('an addon whose folders are already gone plays the exit animation while its record goes', async () => {
    const installed = await checkInstalledClassicAddons(nativeBridge, shell.gameDir);
    fs.rmSync(path.join(shell.addonsDir, 'Foo'), { recursive: true });
    fs.rmSync(path.join(shell.addonsDir, 'Foo_Options'), { recursive: true });
    const steps: string[] = [];
    const ctx: ClassicDeleteContext = {
      ...context(),
      markLeaving: (ids) => steps.push(`leaving ${ids.join()}`),
      unmarkLeaving: (ids) => steps.push(`left ${ids.join()}`),
      sleep: async (ms) => void steps.push(`wait ${ms} record ${fs.existsSync(recordPath()) ? 'kept' : 'gone'}`),
      rescan: () => void steps.push(`rescan record ${fs.existsSync(recordPath()) ? 'kept' : 'gone'}`),
    };
    expect(await deleteClassicAddon(ctx, installed['7']!)).toBe(true);
    expect(steps).toEqual(['leaving 7', 'wait 280 record kept', 'rescan record gone', 'left 7']);
    expect(toasts.at(-1)).toMatchObject({ text: '"Foo" and related folders deleted successfully.', kind: 'success' });
  });

  it('a delete while an update of the addon holds the chain deletes the placed version, with Undo', async () => {
    const installed = await checkInstalledClassicAddons(nativeBridge, shell.gameDir);
    const NEW_RECORD = RECORD.replace('2020-01-01', '2024-05-05');
    // The update has set the old folders aside and is still placing the new ones.
    const aside = fs.mkdtempSync(path.join(shell.dataDir, 'aside-'));
    for (const name of ['Foo', 'Foo_Options']) fs.renameSync(path.join(shell.addonsDir, name), path.join(aside, name));
    let finishPlacement!: () => void;
    const placing = new Promise<void>((resolve) => (finishPlacement = resolve));
    const placement = runExclusive(async () => {
      await placing;
      shell.write('Foo/Foo.toc', 'v2');
      shell.write('Foo_Options/o.lua', 'o2');
      shell.write('.kestrova-classic/7.json', NEW_RECORD);
    });
    const ctx: ClassicDeleteContext = { ...context(), sleep: async () => finishPlacement() };

    expect(await deleteClassicAddon(ctx, installed['7']!)).toBe(true);
    await placement;
    expect(Object.keys(shell.tree()).filter((k) => k.endsWith('/'))).toEqual(['.kestrova-classic/']);
    expect(fs.existsSync(recordPath())).toBe(false);
    expect(toasts.at(-1)).toMatchObject({ text: '"Foo" and related folders deleted successfully.', kind: 'success' });

    await toasts.at(-1)!.onAction!();
    expect(shell.tree()['Foo/Foo.toc']).toBe('v2');
    expect(fs.readFileSync(recordPath(), 'utf8')).toBe(NEW_RECORD);
  });
});
