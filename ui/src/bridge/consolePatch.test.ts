import { describe, expect, it, vi } from 'vitest';
import { formatConsoleLine, patchConsole } from './consolePatch';

function fakeConsole() {
  return { log: vi.fn(), info: vi.fn(), debug: vi.fn(), warn: vi.fn(), error: vi.fn() } as unknown as Console & Record<string, ReturnType<typeof vi.fn>>;
}

describe('console forwarding', () => {
  it('formats each argument and joins them with blanks', () => {
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    expect(formatConsoleLine(['a', 1, undefined, null, { b: [2] }, new Error('bad'), circular])).toBe(
      'a 1 undefined null {"b":[2]} Error: bad [object Object]',
    );
  });

  it('calls the original first, forwards with the method as level and drops noise', () => {
    const target = fakeConsole();
    const original = target.warn;
    const sent: string[][] = [];
    patchConsole((level, message) => sent.push([level, message]), target, {});
    target.warn('disk', 3);
    target.error('Blocked script execution in \'about:blank\' because ...');
    expect(original).toHaveBeenCalledWith('disk', 3);
    expect(sent).toEqual([['warn', 'disk 3']]);
  });

  it('never loops when the sender logs or throws', () => {
    const target = fakeConsole();
    let calls = 0;
    patchConsole(
      () => {
        calls++;
        target.error('sending failed');
        throw new Error('no channel');
      },
      target,
      {},
    );
    expect(() => target.log('x')).not.toThrow();
    expect(calls).toBe(1);
  });

  it('patches once per page', () => {
    const target = fakeConsole();
    const marks = {};
    const send = vi.fn();
    patchConsole(send, target, marks);
    patchConsole(send, target, marks);
    target.info('once');
    expect(send).toHaveBeenCalledTimes(1);
  });
});
