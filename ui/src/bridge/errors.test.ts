import { describe, expect, it } from 'vitest';
import { toNativeError } from './errors';

describe('toNativeError', () => {
  it.each([
    ['command error with all fields',
      { code: 'EPERM', message: 'Locked', path: '/g/AddOns/X', blockerType: 'locked' },
      { message: 'Locked', code: 'EPERM', path: '/g/AddOns/X', blockerType: 'locked' }],
    ['message missing falls back to code', { code: 'NOT_FOUND' }, { message: 'NOT_FOUND', code: 'NOT_FOUND' }],
    ['empty object', {}, { message: 'Native request failed' }],
    ['shell refusal text', 'invalid args `filePath` for command `fs_exists`: missing',
      { message: 'invalid args `filePath` for command `fs_exists`: missing' }],
    ['number', 42, { message: '42' }],
  ])('%s', (_name, rejection, expected) => {
    const error = toNativeError(rejection);
    expect(error).toBeInstanceOf(Error);
    expect(error.message).toBe(expected.message);
    expect(error.code).toBe((expected as { code?: string }).code);
    expect(error.path).toBe((expected as { path?: string }).path);
    expect(error.blockerType).toBe((expected as { blockerType?: string }).blockerType);
    if (!('code' in expected)) expect('code' in error).toBe(false);
  });
});
