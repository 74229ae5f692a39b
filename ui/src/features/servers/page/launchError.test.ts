import { describe, expect, it } from 'vitest';
import { launchErrorText } from './launchError';

const t = (key: string) => `<${key}>`;

describe('launchErrorText', () => {
  it.each<[string, unknown, string]>([
    ['WINE_MISSING code', { code: 'WINE_MISSING', message: 'no wine' }, '<toasts.wineRequired>'],
    ['errorCode member', { errorCode: 'WINE_MISSING' }, '<toasts.wineRequired>'],
    ['message naming the code', new Error('launch: WINE_MISSING'), '<toasts.wineRequired>'],
    ['message in another case', { code: 'LAUNCH_FAILED', message: 'WINE IS REQUIRED for this' }, '<toasts.wineRequired>'],
    ['NOT_FOUND shows its message', { code: 'NOT_FOUND', message: 'Executable file not found.' }, 'Executable file not found.'],
    ['INVALID_PATH shows its message', { code: 'INVALID_PATH', message: 'Path is not inside a World of Warcraft installation.' }, 'Path is not inside a World of Warcraft installation.'],
    ['restart IO_ERROR shows its message', { code: 'IO_ERROR', message: 'No such file or directory' }, 'No such file or directory'],
    ['a plain-text refusal', 'invalid args `exePath` for command `launch_exe`: missing', 'invalid args `exePath` for command `launch_exe`: missing'],
    ['no message', { code: 'LAUNCH_FAILED', message: '' }, '<toasts.failedToLaunchGame>'],
    ['nothing at all', undefined, '<toasts.failedToLaunchGame>'],
  ])('%s', (_name, error, text) => {
    expect(launchErrorText(error, t)).toBe(text);
  });
});
