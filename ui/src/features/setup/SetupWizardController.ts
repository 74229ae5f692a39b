// The first-run wizard's steps and its finishing run, free of React: the terms gate, one finish
// at a time, progress events clamped, and a late failure treated as done.
export type WizardStep = 0 | 1 | 2;

export interface WizardState {
  step: WizardStep;
  installDir: string;
  accepted: boolean;
  busy: boolean;
  error: string;
  // A failure without a message of its own: the view shows this key in the language of the moment.
  errorKey: string | null;
  percent: number;
  stepName: string;
}

export interface WizardDeps {
  getSetupContext(): Promise<{ installDir?: string | null } | null | undefined>;
  onSetupInstallProgress(handler: (payload: unknown) => void): () => void;
  setAppLanguage(locale: string): Promise<unknown>;
  finishSetup(installDir: string): Promise<unknown>;
  onFinished(): void;
}

export const PROGRESS_LABELS: Readonly<Record<string, string>> = {
  preparing: 'installer.progressPreparing',
  copying: 'installer.progressCopying',
  registering: 'installer.progressRegistering',
  shortcuts: 'installer.progressShortcuts',
  launching: 'installer.progressLaunching',
  finishing: 'installer.progressFinishing',
};

export function progressLabelKey(stepName: string): string {
  return PROGRESS_LABELS[stepName] ?? PROGRESS_LABELS.preparing!;
}

export function clampPercent(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(value);
  if (value === undefined || value === null || value === '' || !Number.isFinite(n)) return 0;
  return Math.min(100, Math.max(0, Math.round(n)));
}

const INITIAL: WizardState = { step: 0, installDir: '', accepted: false, busy: false, error: '', errorKey: null, percent: 0, stepName: 'preparing' };

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' ? message : '';
}

export class SetupWizardController {
  private state: WizardState = INITIAL;
  private latestPercent = 0;
  private mounted = false;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: WizardDeps) {}

  getSnapshot = (): WizardState => this.state;
  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // Loads the install folder and follows the progress events until the returned stop is called.
  mount(): () => void {
    this.mounted = true;
    Promise.resolve()
      .then(() => this.deps.getSetupContext())
      .then((context) => {
        if (this.mounted && context?.installDir) this.set({ installDir: String(context.installDir) });
      })
      .catch((error: unknown) => console.warn('[Kestrova] Could not load setup context:', error));
    const unsubscribe = this.deps.onSetupInstallProgress((payload) => {
      const p = (payload ?? {}) as { percent?: unknown; step?: unknown };
      const percent = clampPercent(p.percent);
      this.latestPercent = percent;
      const step = typeof p.step === 'string' && p.step !== '' ? p.step : this.state.stepName;
      this.set({ percent, stepName: step });
    });
    return () => {
      this.mounted = false;
      unsubscribe();
    };
  }

  setAccepted(accepted: boolean): void {
    this.set({ accepted });
  }

  canGoNext(): boolean {
    return this.state.step === 0 || (this.state.step === 1 && this.state.accepted && !this.state.busy);
  }

  next(locale: string | null | undefined): Promise<void> {
    if (this.state.step === 0) {
      this.set({ step: 1 });
      return Promise.resolve();
    }
    return this.finish(locale);
  }

  async finish(locale: string | null | undefined): Promise<void> {
    if (!this.state.accepted || this.state.busy) return;
    this.latestPercent = 4;
    this.set({ busy: true, error: '', errorKey: null, percent: 4, stepName: 'preparing', step: 2 });
    try {
      if (locale) await this.deps.setAppLanguage(locale);
      await this.deps.finishSetup(this.state.installDir.trim() || '.');
      this.latestPercent = 100;
      this.set({ percent: 100 });
      this.deps.onFinished();
    } catch (error) {
      // The native side had already reported its end: the window is in its normal shape.
      if (this.latestPercent >= 99) {
        this.deps.onFinished();
        return;
      }
      const message = errorText(error);
      this.set({ error: message, errorKey: message ? null : 'installer.failed', busy: false, step: 1 });
    }
  }

  private set(patch: Partial<WizardState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }
}
