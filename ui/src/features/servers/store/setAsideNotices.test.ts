import { describe, expect, it, vi } from 'vitest';
import { listenForSetAside, reportSetAside } from './setAsideNotices';

describe('set-aside notices', () => {
  it('keeps what was reported before anyone listened, then hands each on once', () => {
    reportSetAside('/data/servers/guest/servers.broken-1.json');
    const heard = vi.fn();
    const stop = listenForSetAside(heard);
    expect(heard).toHaveBeenCalledExactlyOnceWith('/data/servers/guest/servers.broken-1.json');
    reportSetAside('/data/servers/guest/servers.broken-2.json');
    expect(heard).toHaveBeenLastCalledWith('/data/servers/guest/servers.broken-2.json');
    stop();

    reportSetAside('/data/servers/guest/servers.broken-3.json');
    expect(heard).toHaveBeenCalledTimes(2);
    const next = vi.fn();
    listenForSetAside(next)();
    expect(next).toHaveBeenCalledExactlyOnceWith('/data/servers/guest/servers.broken-3.json');
  });
});
