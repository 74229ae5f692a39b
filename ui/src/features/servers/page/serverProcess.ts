// Watching the game of the shown server: start the native monitor, listen for its events and keep
// only those of this executable and this route's server (the same folder may be added twice).
import type { PlaySession } from '../game/sessionStats';

export const MONITOR_INTERVAL_MS = 3000;

export interface ProcessBridge {
  on(name: string, handler: unknown): void;
  off(name: string, handler: unknown): void;
  startProcessMonitoring(exePath: string, serverId?: string | null, intervalMs?: number): Promise<unknown>;
  stopProcessMonitoring(exePath: string): Promise<unknown>;
}

export interface ProcessWatchHandlers {
  onRunning(running: boolean): void;
  onSessionEnded(session: PlaySession): void;
}

type Payload = { exePath?: unknown; serverId?: unknown; running?: unknown; session?: unknown };

export function isForServer(payload: unknown, exePath: string, serverId: string): payload is Payload {
  if (typeof payload !== 'object' || payload === null) return false;
  const p = payload as Payload;
  return p.exePath === exePath && p.serverId === serverId;
}

// Returns the function that stops watching.
export function watchServerProcess(bridge: ProcessBridge, exePath: string, serverId: string, handlers: ProcessWatchHandlers): () => void {
  const onStatus = (payload: unknown) => {
    if (isForServer(payload, exePath, serverId)) handlers.onRunning(payload.running === true);
  };
  const onSession = (payload: unknown) => {
    if (isForServer(payload, exePath, serverId) && typeof payload.session === 'object' && payload.session !== null) {
      handlers.onSessionEnded(payload.session as PlaySession);
    }
  };
  // Listening first, so the monitor's immediate first status is not missed.
  bridge.on('process-status-update', onStatus);
  bridge.on('session-ended', onSession);
  bridge.startProcessMonitoring(exePath, serverId, MONITOR_INTERVAL_MS).catch((error: unknown) => {
    console.error('Error starting process monitoring:', error);
  });
  return () => {
    bridge.off('process-status-update', onStatus);
    bridge.off('session-ended', onSession);
    bridge.stopProcessMonitoring(exePath).catch((error: unknown) => {
      console.error('Error stopping process monitoring:', error);
    });
  };
}
