// The Transfer tab's state and actions. The settings page owns one model for as long as it is
// shown, so an export or import keeps running and reports its result when the user switches tabs
// and comes back; the tab only renders the snapshot. One transfer runs at a time.
import type { TranslateFn, TransferServerOption } from './settingsModel';
import { ExportProgress, exportStatus, firstPickedPath, importStatus, missingInput, realTimers, STATUS_ERROR_MS, type TransferStatus, type TransferTimers } from './transfer';

export type TransferMode = 'choice' | 'export' | 'import';
export type TransferOperation = 'export' | 'import';

export interface TransferSnapshot {
  mode: TransferMode;
  source: TransferServerOption | null;
  backupType: 'simple' | 'full';
  zipPath: string;
  targetMode: 'server' | 'custom';
  target: TransferServerOption | null;
  customFolder: string;
  busy: boolean;
  operation: TransferOperation | null;
  status: TransferStatus | null;
  // The export percentage shown beside the loading status, or null.
  shownPercent: number | null;
}

export interface TransferDeps {
  exportSetupBackup(args: { sourceWowDir: string; backupType: string }): Promise<unknown>;
  importSetupBackup(args: { zipPath: string; targetWowDir: string }): Promise<unknown>;
  onSetupExportProgress(handler: (payload: unknown) => void): () => void;
  showOpenDialog(options: Record<string, unknown>): Promise<unknown>;
  timers?: TransferTimers;
}

const unexpected = (text: string): TransferStatus => ({ type: 'danger', icon: 'bi-exclamation-triangle', text, durationMs: STATUS_ERROR_MS });

export class TransferModel {
  private state: TransferSnapshot = {
    mode: 'choice',
    source: null,
    backupType: 'simple',
    zipPath: '',
    targetMode: 'server',
    target: null,
    customFolder: '',
    busy: false,
    operation: null,
    status: null,
    shownPercent: null,
  };
  private readonly listeners = new Set<() => void>();
  private readonly timers: TransferTimers;
  private readonly progress: ExportProgress;
  private statusTimer: unknown = null;
  private unsubscribeProgress: (() => void) | null = null;
  private statusText: ((t: TranslateFn) => string) | null = null;
  private live = false;
  private t: TranslateFn;

  constructor(
    private readonly deps: TransferDeps,
    t: TranslateFn,
  ) {
    this.t = t;
    this.timers = deps.timers ?? realTimers;
    this.progress = new ExportProgress(() => this.set({ shownPercent: this.progress.shown }), this.timers);
  }

  getSnapshot = (): TransferSnapshot => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // A new language rewrites the status line shown now, a finished transfer's included.
  setTranslate(t: TranslateFn): void {
    if (t === this.t) return;
    this.t = t;
    if (this.state.status && this.statusText) this.set({ status: { ...this.state.status, text: this.statusText(t) } });
  }

  start(): void {
    this.live = true;
    if (this.unsubscribeProgress) return;
    this.unsubscribeProgress = this.deps.onSetupExportProgress((payload) => {
      if (this.state.operation === 'export') this.progress.report(payload);
    });
  }

  // The page went away: stop listening and drop the timers (a call still running then leaves its
  // result without one).
  dispose(): void {
    this.live = false;
    this.unsubscribeProgress?.();
    this.unsubscribeProgress = null;
    this.progress.dispose();
    this.clearStatusTimer();
  }

  setMode = (mode: TransferMode): void => {
    if (!this.state.busy) this.set({ mode });
  };
  setSource = (source: TransferServerOption | null): void => this.whenIdle({ source });
  setBackupType = (backupType: 'simple' | 'full'): void => this.whenIdle({ backupType });
  setTargetMode = (targetMode: 'server' | 'custom'): void => this.whenIdle({ targetMode });
  setTarget = (target: TransferServerOption | null): void => this.whenIdle({ target });

  runExport = async (): Promise<void> => {
    if (this.state.busy) return;
    const folder = this.state.source?.folder ?? '';
    if (!folder) {
      this.showStatus((t) => missingInput(t('setupManager.selectSourceFirst')));
      return;
    }
    this.set({ busy: true, operation: 'export' });
    this.progress.reset(0);
    this.showStatus((t) => ({ type: 'loading', icon: '', text: t('setupManager.preparingBackup') }));
    try {
      const answer = await this.deps.exportSetupBackup({ sourceWowDir: folder, backupType: this.state.backupType });
      this.progress.reset(exportStatus(answer, this.t).type === 'success' ? 100 : null);
      this.showStatus((t) => exportStatus(answer, t));
    } catch (error) {
      console.error('[Kestrova] Setup export failed:', error);
      this.progress.reset(null);
      this.showStatus((t) => unexpected(t('setupManager.exportUnexpectedError')));
    } finally {
      this.set({ busy: false, operation: null });
    }
  };

  runImport = async (): Promise<void> => {
    if (this.state.busy) return;
    const { zipPath, targetMode, target, customFolder } = this.state;
    const folder = targetMode === 'server' ? (target?.folder ?? '') : customFolder;
    if (!zipPath) {
      this.showStatus((t) => missingInput(t('setupManager.selectZipFirst')));
      return;
    }
    if (!folder) {
      this.showStatus((t) => missingInput(t('setupManager.selectTargetFirst')));
      return;
    }
    this.set({ busy: true, operation: 'import' });
    this.progress.reset(null);
    this.showStatus((t) => ({ type: 'loading', icon: '', text: t('setupManager.importingBackup') }));
    try {
      const answer = await this.deps.importSetupBackup({ zipPath, targetWowDir: folder });
      this.showStatus((t) => importStatus(answer, t));
    } catch (error) {
      console.error('[Kestrova] Setup import failed:', error);
      this.showStatus((t) => unexpected(t('setupManager.importUnexpectedError')));
    } finally {
      this.set({ busy: false, operation: null });
    }
  };

  pickZip = async (): Promise<void> => {
    const answer = await this.deps.showOpenDialog({
      properties: ['openFile'],
      filters: [
        { name: this.t('setupManager.setupBackupFilter'), extensions: ['zip'] },
        { name: this.t('setupManager.allFilesFilter'), extensions: ['*'] },
      ],
    });
    const first = firstPickedPath(answer);
    if (first) this.whenIdle({ zipPath: first });
  };

  pickFolder = async (): Promise<void> => {
    const first = firstPickedPath(await this.deps.showOpenDialog({ properties: ['openDirectory'] }));
    if (first) this.whenIdle({ customFolder: first });
  };

  private whenIdle(patch: Partial<TransferSnapshot>): void {
    if (!this.state.busy) this.set(patch);
  }

  // The status line is kept as how to write it, so that it follows the language.
  private showStatus(compose: (t: TranslateFn) => TransferStatus): void {
    this.statusText = (t) => compose(t).text;
    this.setStatus(compose(this.t));
  }

  private setStatus(status: TransferStatus | null): void {
    if (status === null) this.statusText = null;
    this.clearStatusTimer();
    this.set({ status });
    if (status?.durationMs && this.live) {
      this.statusTimer = this.timers.setTimeout(() => {
        this.statusTimer = null;
        this.set({ status: null });
      }, status.durationMs);
    }
  }

  private clearStatusTimer(): void {
    if (this.statusTimer !== null) this.timers.clearTimeout(this.statusTimer);
    this.statusTimer = null;
  }

  private set(patch: Partial<TransferSnapshot>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }
}
