import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TranslationProvider } from '../../i18n/TranslationProvider';
import { stringTables } from '../../i18n/stringTables';
import { translate } from '../../i18n/translate';
import { TransferTab } from './TransferTab';
import { TransferModel, type TransferDeps } from './transferModel';

const t = (key: string, params?: Record<string, unknown>) => translate('en', key, params);

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const SOURCE = { value: 's1', label: 'Frostmourne', logo: 'public/default-image.jpg', folder: '/games/wow' };

function harness() {
  const exportCall = deferred<unknown>();
  const importCall = deferred<unknown>();
  let progressHandler: ((payload: unknown) => void) | null = null;
  const deps = {
    exportSetupBackup: vi.fn(() => exportCall.promise),
    importSetupBackup: vi.fn(() => importCall.promise),
    onSetupExportProgress: vi.fn((handler: (payload: unknown) => void) => {
      progressHandler = handler;
      return () => {
        progressHandler = null;
      };
    }),
    showOpenDialog: vi.fn(async (options: Record<string, unknown>) =>
      (options.properties as string[]).includes('openFile') ? ['/backups/setup.zip'] : ['/games/other'],
    ),
  } satisfies TransferDeps;
  const model = new TransferModel(deps, t);
  model.start();
  return { model, deps, exportCall, importCall, progress: (payload: unknown) => progressHandler?.(payload) };
}

describe('transfer model', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('runs one transfer at a time: a second export or an import waits for the running export', async () => {
    const { model, deps, exportCall } = harness();
    model.setSource(SOURCE);
    const first = model.runExport();
    expect(model.getSnapshot()).toMatchObject({ busy: true, operation: 'export', status: { type: 'loading', text: 'Preparing your setup backup...' } });

    await model.pickZip();
    model.setTargetMode('custom');
    void model.runExport();
    void model.runImport();
    expect(deps.exportSetupBackup).toHaveBeenCalledTimes(1);
    expect(deps.importSetupBackup).not.toHaveBeenCalled();
    // Inputs stay as they were while the export runs.
    expect(model.getSnapshot()).toMatchObject({ zipPath: '', targetMode: 'server' });

    exportCall.resolve({ success: true, outputPath: '/b.zip' });
    await first;
    expect(model.getSnapshot()).toMatchObject({ busy: false, operation: null, shownPercent: 100, status: { type: 'success', text: 'Backup created successfully.' } });
    void model.runExport();
    expect(deps.exportSetupBackup).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['a refused export', { success: false, errorCode: 'EPERM' }, /^Kestrova could not save the backup due to permissions/],
    ['a cancelled dialog', { success: false, canceled: true }, /^Backup export canceled\.$/],
    ['a rejected call', new Error('join failed'), /^Unexpected error while exporting setup backup\.$/],
  ])('shows %s for five seconds without a percentage', async (_name, outcome, text) => {
    const { model, exportCall } = harness();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    model.setSource(SOURCE);
    const run = model.runExport();
    if (outcome instanceof Error) exportCall.reject(outcome);
    else exportCall.resolve(outcome);
    await run;
    expect(model.getSnapshot()).toMatchObject({ busy: false, shownPercent: null, status: { type: 'danger', text: expect.stringMatching(text) } });
    vi.advanceTimersByTime(4999);
    expect(model.getSnapshot().status).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(model.getSnapshot().status).toBeNull();
  });

  it('climbs the shown percentage from export events, and ignores them outside an export', async () => {
    const { model, exportCall, progress } = harness();
    progress({ percent: 50 });
    vi.advanceTimersByTime(800);
    expect(model.getSnapshot().shownPercent).toBeNull();

    model.setSource(SOURCE);
    const run = model.runExport();
    expect(model.getSnapshot().shownPercent).toBe(0);
    progress({ percent: 23 });
    vi.advanceTimersByTime(80);
    expect(model.getSnapshot().shownPercent).toBe(3);
    exportCall.resolve({ success: true });
    await run;
    expect(model.getSnapshot().shownPercent).toBe(100);
  });

  it('imports into the picked folder and words the answer', async () => {
    const { model, deps, importCall } = harness();
    await model.pickZip();
    model.setTargetMode('custom');
    await model.pickFolder();
    const run = model.runImport();
    expect(deps.importSetupBackup).toHaveBeenCalledWith({ zipPath: '/backups/setup.zip', targetWowDir: '/games/other' });
    importCall.resolve({ success: true, restoredPaths: ['WTF', 'Interface'], skippedPaths: ['Fonts'] });
    await run;
    expect(model.getSnapshot().status?.text).toBe('Setup imported successfully. Restored 2 path(s). Skipped: Fonts.');
  });

  it.each([
    ['a finished export', (h: ReturnType<typeof harness>) => (h.model.setSource(SOURCE), h.exportCall.resolve({ success: true }), h.model.runExport()), 'setupManager.backupCreated', {}],
    [
      'a finished import',
      async (h: ReturnType<typeof harness>) => {
        await h.model.pickZip();
        h.model.setTargetMode('custom');
        await h.model.pickFolder();
        h.importCall.resolve({ success: true, restoredPaths: ['WTF'], skippedPaths: [] });
        await h.model.runImport();
      },
      'setupManager.importSuccess',
      { count: 1 },
    ],
    ['a missing source', (h: ReturnType<typeof harness>) => h.model.runExport(), 'setupManager.selectSourceFirst', {}],
  ])('words the status line of %s in the language chosen after it', async (_name, run, key, params) => {
    await stringTables.load('fr');
    const h = harness();
    await run(h);
    expect(h.model.getSnapshot().status?.text).toBe(t(key, params));
    h.model.setTranslate((k, p) => translate('fr', k, p));
    expect(h.model.getSnapshot().status?.text).toBe(translate('fr', key, params));
    expect(translate('fr', key, params)).not.toBe(t(key, params));
  });

  it.each([
    ['export without a source', (m: TransferModel) => m.runExport(), 'Select a source World of Warcraft installation first.'],
    ['import without an archive', (m: TransferModel) => m.runImport(), 'Select a setup backup zip file first.'],
    [
      'import without a target',
      async (m: TransferModel) => {
        await m.pickZip();
        await m.runImport();
      },
      'Select or browse a target World of Warcraft installation first.',
    ],
  ])('asks for the missing input: %s', async (_name, act, text) => {
    const { model, deps } = harness();
    await act(model);
    expect(model.getSnapshot()).toMatchObject({ busy: false, status: { type: 'danger', icon: 'bi-exclamation-circle', text } });
    expect(deps.exportSetupBackup).not.toHaveBeenCalled();
    expect(deps.importSetupBackup).not.toHaveBeenCalled();
  });
});

describe('transfer tab', () => {
  it('shows the result of an export that ended while another tab was shown', async () => {
    const { model, exportCall } = harness();
    const tab = () => (
      <TranslationProvider initial="en">
        <TransferTab servers={[]} model={model} />
      </TranslationProvider>
    );
    const view = render(tab());
    act(() => model.setMode('export'));
    model.setSource(SOURCE);
    await act(async () => {
      void model.runExport();
    });
    expect(screen.getByRole('status').textContent).toContain('Preparing your setup backup...');

    view.unmount();
    await act(async () => exportCall.resolve({ success: true }));

    render(tab());
    expect(screen.getByRole('status').textContent).toContain('Backup created successfully.');
    expect((screen.getByRole('button', { name: t('setupManager.createBackup') }) as HTMLButtonElement).disabled).toBe(false);
  });
});
