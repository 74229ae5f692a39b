import { describe, expect, it, vi } from 'vitest';
import { watchServerProcess, type ProcessBridge } from './serverProcess';

function fakeBridge() {
  const handlers = new Map<string, Set<(p: unknown) => void>>();
  const bridge: ProcessBridge & { emit(name: string, payload: unknown): void } = {
    on: (name, h) => void (handlers.get(name) ?? handlers.set(name, new Set()).get(name)!).add(h as (p: unknown) => void),
    off: (name, h) => void handlers.get(name)?.delete(h as (p: unknown) => void),
    startProcessMonitoring: vi.fn(async () => null),
    stopProcessMonitoring: vi.fn(async () => null),
    emit: (name, payload) => handlers.get(name)?.forEach((h) => h(payload)),
  };
  return bridge;
}

const EXE = '/games/wow/Wow.exe';
const session = { startTime: '2024-01-01T10:00:00Z', endTime: '2024-01-01T11:00:00Z', durationMinutes: 60, realmlist: 'logon.example.com' };

describe('watchServerProcess', () => {
  it('starts the monitor every 3 s for this server and keeps only its own events', () => {
    const bridge = fakeBridge();
    const running: boolean[] = [];
    const sessions: unknown[] = [];
    watchServerProcess(bridge, EXE, 'server-aaa', { onRunning: (r) => running.push(r), onSessionEnded: (s) => sessions.push(s) });
    expect(bridge.startProcessMonitoring).toHaveBeenCalledWith(EXE, 'server-aaa', 3000);

    bridge.emit('process-status-update', { exePath: EXE, serverId: 'server-bbb', running: true });
    bridge.emit('process-status-update', { exePath: '/games/other/Wow.exe', serverId: 'server-aaa', running: true });
    bridge.emit('process-status-update', { exePath: EXE, serverId: null, running: true });
    bridge.emit('session-ended', { exePath: EXE, serverId: 'server-bbb', session });
    expect(running).toEqual([]);
    expect(sessions).toEqual([]);

    bridge.emit('process-status-update', { exePath: EXE, serverId: 'server-aaa', running: true });
    bridge.emit('session-ended', { exePath: EXE, serverId: 'server-aaa', session });
    bridge.emit('process-status-update', { exePath: EXE, serverId: 'server-aaa', running: false });
    expect(running).toEqual([true, false]);
    expect(sessions).toEqual([session]);
  });

  it('stops the monitor and hears nothing more once stopped', () => {
    const bridge = fakeBridge();
    const onRunning = vi.fn();
    const stop = watchServerProcess(bridge, EXE, '2', { onRunning, onSessionEnded: vi.fn() });
    stop();
    bridge.emit('process-status-update', { exePath: EXE, serverId: '2', running: true });
    expect(onRunning).not.toHaveBeenCalled();
    expect(bridge.stopProcessMonitoring).toHaveBeenCalledWith(EXE);
  });

  it('shows on return the summary of a session that ended while the page was away, once', () => {
    const bridge = fakeBridge();
    const first: unknown[] = [];
    const stop = watchServerProcess(bridge, EXE, 'server-aaa', { onRunning: vi.fn(), onSessionEnded: (s) => first.push(s) });
    stop();
    bridge.emit('session-ended', { exePath: EXE, serverId: 'server-bbb', session: { ...session, realmlist: 'other' } });
    bridge.emit('session-ended', { exePath: EXE, serverId: 'server-aaa', session });
    expect(first).toEqual([]);

    // Another server of the same folder hears nothing of it; its own page does.
    const other: unknown[] = [];
    watchServerProcess(bridge, EXE, 'server-ccc', { onRunning: vi.fn(), onSessionEnded: (s) => other.push(s) })();
    expect(other).toEqual([]);
    const back: unknown[] = [];
    const stopAgain = watchServerProcess(bridge, EXE, 'server-aaa', { onRunning: vi.fn(), onSessionEnded: (s) => back.push(s) });
    expect(back).toEqual([session]);
    stopAgain();
    const later: unknown[] = [];
    watchServerProcess(bridge, EXE, 'server-aaa', { onRunning: vi.fn(), onSessionEnded: (s) => later.push(s) });
    expect(later).toEqual([]);
  });

  it('a page back before the game ended shows its summary once, as it ends', () => {
    const bridge = fakeBridge();
    watchServerProcess(bridge, EXE, 'server-aaa', { onRunning: vi.fn(), onSessionEnded: vi.fn() })();
    const sessions: unknown[] = [];
    watchServerProcess(bridge, EXE, 'server-aaa', { onRunning: vi.fn(), onSessionEnded: (s) => sessions.push(s) });
    bridge.emit('session-ended', { exePath: EXE, serverId: 'server-aaa', session });
    expect(sessions).toEqual([session]);
  });

  it('logs a monitor that cannot start', async () => {
    const bridge = fakeBridge();
    bridge.startProcessMonitoring = vi.fn(async () => Promise.reject({ code: 'INVALID_PATH', message: 'nope' }));
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    watchServerProcess(bridge, EXE, '2', { onRunning: vi.fn(), onSessionEnded: vi.fn() });
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Error starting process monitoring:', { code: 'INVALID_PATH', message: 'nope' }));
    error.mockRestore();
  });
});
