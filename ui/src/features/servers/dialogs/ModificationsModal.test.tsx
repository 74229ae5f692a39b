import fs from 'node:fs';
import path from 'node:path';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TranslationProvider } from '../../../i18n/TranslationProvider';
import { startFsShellBridge, type FsShell } from '../../../test/fsBackedShell';
import { installFakeShell, removeFakeShell } from '../../../test/fakeShell';
import ModificationsModal from './ModificationsModal';

let shell: FsShell;
const configPath = () => path.join(shell.gameDir, 'WTF', 'Config.wtf');
const config = () => fs.readFileSync(configPath(), 'utf8');

// Writes wait until the test lets them through, as when the file lane is busy with other work.
function holdWrites(): () => void {
  const gates: Array<() => void> = [];
  let open = false;
  const write = shell.handlers.fs_write!;
  shell.handlers.fs_write = async (args) => {
    if (!open) await new Promise<void>((resolve) => gates.push(resolve));
    return write(args);
  };
  installFakeShell(shell.handlers);
  return () => {
    open = true;
    for (const pass of gates.splice(0)) pass();
  };
}

function renderDialog() {
  return render(
    <TranslationProvider initial="en">
      <ModificationsModal show onClose={vi.fn()} server={{ s_id: 'a', s_dir: shell.gameDir }} />
    </TranslationProvider>,
  );
}

const switchOf = (name: string) => screen.getByRole('switch', { name }) as HTMLInputElement;

beforeEach(async () => {
  shell = await startFsShellBridge();
  fs.mkdirSync(path.dirname(configPath()), { recursive: true });
  fs.writeFileSync(configPath(), 'SET ffxDeath "0"\nSET ffxGlow "0"\nSET gxResolution "1920x1080"');
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  removeFakeShell();
  shell.cleanup();
});

describe('the game modifications dialog', () => {
  it('keeps every one of several quick changes made while the writes wait', async () => {
    renderDialog();
    await screen.findByRole('switch', { name: 'Death Effects' });
    const release = holdWrites();
    fireEvent.click(switchOf('Death Effects'));
    fireEvent.click(switchOf('Glow Effects'));
    fireEvent.change(screen.getByLabelText('Screenshot Quality'), { target: { value: 'highest' } });
    await new Promise((resolve) => setTimeout(resolve, 0));
    release();

    await waitFor(() => expect(switchOf('Glow Effects').checked).toBe(true));
    expect(switchOf('Death Effects').checked).toBe(true);
    expect(config()).toBe('SET ffxDeath "1"\nSET ffxGlow "1"\nSET gxResolution "1920x1080"\nSET screenshotQuality "10"');
  });
});
