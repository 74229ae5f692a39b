import fs from 'node:fs';
import path from 'node:path';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TranslationProvider } from '../../i18n/TranslationProvider';
import { clampPercent, progressLabelKey, SetupWizardController, type WizardDeps } from './SetupWizardController';
import { SetupWizard } from './SetupWizard';

function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function fakeDeps(overrides: Partial<WizardDeps> = {}) {
  let progress: ((payload: unknown) => void) | null = null;
  const deps: WizardDeps = {
    getSetupContext: vi.fn(async () => ({ installDir: '  /opt/kestrova ' })),
    onSetupInstallProgress: vi.fn((handler) => {
      progress = handler;
      return () => (progress = null);
    }),
    setAppLanguage: vi.fn(async () => null),
    finishSetup: vi.fn(async () => null),
    onFinished: vi.fn(),
    ...overrides,
  };
  return { deps, emit: (payload: unknown) => progress?.(payload), subscribed: () => progress !== null };
}

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

// Picks a language in the application's own select, as a user does.
function chooseLanguage(label: string) {
  fireEvent.keyDown(screen.getByLabelText('Select Language'), { key: 'ArrowDown' });
  fireEvent.click(screen.getByText(label, { selector: '.kestrova-select__option' }));
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('setup wizard progress', () => {
  it('clamps percents and labels unknown steps as preparing', () => {
    const cases: Array<[unknown, number]> = [[150, 100], [-3, 0], ['42', 42], [undefined, 0], ['x', 0], [null, 0], [77.6, 78]];
    for (const [given, shown] of cases) expect(clampPercent(given), String(given)).toBe(shown);
    expect(progressLabelKey('finishing')).toBe('installer.progressFinishing');
    expect(progressLabelKey('unheard-of')).toBe('installer.progressPreparing');
  });

  it('keeps the previous step label when a payload has none', async () => {
    const { deps, emit } = fakeDeps();
    const controller = new SetupWizardController(deps);
    controller.mount();
    emit({ percent: 150, step: 'finishing' });
    expect(controller.getSnapshot()).toMatchObject({ percent: 100, stepName: 'finishing' });
    emit({ percent: 12 });
    expect(controller.getSnapshot()).toMatchObject({ percent: 12, stepName: 'finishing' });
  });
});

describe('setup wizard finishing', () => {
  it('gates Next on the terms and finishes once, with the trimmed folder and the locale stored first', async () => {
    const { deps } = fakeDeps();
    const controller = new SetupWizardController(deps);
    controller.mount();
    await flush();
    expect(controller.canGoNext()).toBe(true);
    await controller.next('de');
    expect(controller.getSnapshot().step).toBe(1);
    expect(controller.canGoNext()).toBe(false);
    await controller.next('de');
    expect(deps.finishSetup).not.toHaveBeenCalled();

    controller.setAccepted(true);
    const first = controller.next('de');
    expect(controller.getSnapshot()).toMatchObject({ step: 2, busy: true, percent: 4 });
    const second = controller.next('de');
    await Promise.all([first, second]);
    expect(deps.setAppLanguage).toHaveBeenCalledWith('de');
    expect(deps.finishSetup).toHaveBeenCalledTimes(1);
    expect(deps.finishSetup).toHaveBeenCalledWith('/opt/kestrova');
    expect(deps.onFinished).toHaveBeenCalledTimes(1);
    expect(controller.getSnapshot().percent).toBe(100);
  });

  it('returns to the terms with the message when finishing fails before the end, and counts a late failure as done', async () => {
    const cases: Array<{ lastPercent: number | null; error: unknown; finished: boolean; shown: string; key?: string | null }> = [
      { lastPercent: 78, error: { code: 'WINDOW_ERROR', message: 'window is gone' }, finished: false, shown: 'window is gone' },
      { lastPercent: null, error: {}, finished: false, shown: '', key: 'installer.failed' },
      { lastPercent: 99, error: { code: 'WINDOW_ERROR', message: 'late' }, finished: true, shown: '' },
      { lastPercent: 100, error: new Error('late'), finished: true, shown: '' },
    ];
    for (const c of cases) {
      const pending = deferred();
      const { deps, emit } = fakeDeps({ finishSetup: vi.fn(() => pending.promise) });
      const controller = new SetupWizardController(deps);
      controller.mount();
      await controller.next('en');
      controller.setAccepted(true);
      const run = controller.next('en');
      await flush();
      for (const percent of [12, 42, 78, 99, 100]) if (c.lastPercent !== null && percent <= c.lastPercent) emit({ percent, step: 'finishing' });
      pending.reject(c.error);
      await run;
      expect(deps.onFinished, JSON.stringify(c)).toHaveBeenCalledTimes(c.finished ? 1 : 0);
      if (!c.finished) expect(controller.getSnapshot()).toMatchObject({ step: 1, busy: false, error: c.shown, errorKey: c.key ?? null });
    }
  });

  it('a failed language store stops before finish_setup; a failed context sends "."', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { deps } = fakeDeps({
      getSetupContext: vi.fn(async () => Promise.reject(new Error('no context'))),
      setAppLanguage: vi.fn().mockRejectedValueOnce({ message: 'disk full' }).mockResolvedValue(null),
    });
    const controller = new SetupWizardController(deps);
    controller.mount();
    await flush();
    await controller.next('fr');
    controller.setAccepted(true);
    await controller.next('fr');
    expect(deps.finishSetup).not.toHaveBeenCalled();
    expect(controller.getSnapshot()).toMatchObject({ step: 1, error: 'disk full' });
    await controller.next('fr');
    expect(deps.finishSetup).toHaveBeenCalledWith('.');
  });
});

describe('SetupWizard page', () => {
  // The wizard in English, on the fake bridge; settles its first reads.
  async function renderWizard(deps: ReturnType<typeof fakeDeps>['deps'], onFinished: () => void = () => undefined) {
    const { onFinished: _ignored, ...bridge } = deps;
    render(
      <TranslationProvider initial="en">
        <SetupWizard onFinished={onFinished} deps={bridge} />
      </TranslationProvider>,
    );
    await flush();
  }

  it("uses the application's select and checkbox and its own picture", async () => {
    const { deps } = fakeDeps();
    await renderWizard(deps);
    expect(document.querySelector('select')).toBeNull();
    expect(screen.getByLabelText('Select Language').closest('.kestrova-select')).not.toBeNull();
    const art = (document.querySelector('.setup-wizard-art') as HTMLElement).style.backgroundImage;
    expect(art).toContain('public/bg-02.svg');
    expect(fs.existsSync(path.join(__dirname, '../../../public/bg-02.svg'))).toBe(true);
    fireEvent.click(screen.getByTestId('setup-wizard-next'));
    expect(screen.getByRole('checkbox').classList.contains('form-check-input')).toBe(true);
  });

  it('switches language at once, enables Next with the box, and stores the chosen language when finishing', async () => {
    const { deps } = fakeDeps();
    const onFinished = vi.fn();
    await renderWizard(deps, onFinished);
    expect(screen.getByText('Welcome to Kestrova')).toBeTruthy();
    chooseLanguage('Deutsch');
    expect(await screen.findByRole('button', { name: 'Fortfahren' })).toBeTruthy();

    fireEvent.click(screen.getByTestId('setup-wizard-next'));
    const next = screen.getByTestId('setup-wizard-next') as HTMLButtonElement;
    expect(next.disabled).toBe(true);
    fireEvent.click(screen.getByRole('checkbox'));
    expect(next.disabled).toBe(false);
    fireEvent.click(next);
    fireEvent.click(next);
    await flush();
    expect(deps.setAppLanguage).toHaveBeenLastCalledWith('de');
    expect(deps.finishSetup).toHaveBeenCalledTimes(1);
    expect(onFinished).toHaveBeenCalledTimes(1);
  });

  it('shows a failure without a message in the language chosen on the page', async () => {
    const { deps } = fakeDeps({ finishSetup: vi.fn(async () => Promise.reject({})) });
    await renderWizard(deps);
    chooseLanguage('Deutsch');
    fireEvent.click(await screen.findByRole('button', { name: 'Fortfahren' }));
    fireEvent.click(screen.getByRole('checkbox'));
    fireEvent.click(screen.getByTestId('setup-wizard-next'));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Die Einrichtung konnte nicht abgeschlossen werden. Bitte versuche es erneut.');
  });
});
