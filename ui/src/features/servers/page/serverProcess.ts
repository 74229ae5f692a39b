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

function endedSession(payload: unknown, exePath: string, serverId: string): PlaySession | null {
  if (!isForServer(payload, exePath, serverId) || typeof payload.session !== 'object' || payload.session === null) return null;
  return payload.session as PlaySession;
}

// A game still in play when its page is left goes on being watched natively, and its session is
// recorded when it ends; that summary waits here, by bridge, executable and server, for the page
// to come back.
interface AwayWatch {
  session: PlaySession | null;
  stop(): void;
}
const awayWatches = new WeakMap<ProcessBridge, Map<string, AwayWatch>>();

function awayTable(bridge: ProcessBridge): Map<string, AwayWatch> {
  let table = awayWatches.get(bridge);
  if (!table) awayWatches.set(bridge, (table = new Map()));
  return table;
}

const awayKey = (exePath: string, serverId: string) => JSON.stringify([exePath, serverId]);

function listenWhileAway(bridge: ProcessBridge, exePath: string, serverId: string): void {
  const table = awayTable(bridge);
  const key = awayKey(exePath, serverId);
  table.get(key)?.stop();
  const onSession = (payload: unknown) => {
    const session = endedSession(payload, exePath, serverId);
    if (session) away.session = session;
  };
  const away: AwayWatch = { session: null, stop: () => bridge.off('session-ended', onSession) };
  bridge.on('session-ended', onSession);
  table.set(key, away);
}

function takeAwaySession(bridge: ProcessBridge, exePath: string, serverId: string): PlaySession | null {
  const table = awayTable(bridge);
  const key = awayKey(exePath, serverId);
  const away = table.get(key);
  if (!away) return null;
  away.stop();
  table.delete(key);
  return away.session;
}

// Returns the function that stops watching.
export function watchServerProcess(bridge: ProcessBridge, exePath: string, serverId: string, handlers: ProcessWatchHandlers): () => void {
  const onStatus = (payload: unknown) => {
    if (isForServer(payload, exePath, serverId)) handlers.onRunning(payload.running === true);
  };
  const onSession = (payload: unknown) => {
    const session = endedSession(payload, exePath, serverId);
    if (session) handlers.onSessionEnded(session);
  };
  // Listening first, so the monitor's immediate first status is not missed.
  bridge.on('process-status-update', onStatus);
  bridge.on('session-ended', onSession);
  const missed = takeAwaySession(bridge, exePath, serverId);
  if (missed) handlers.onSessionEnded(missed);
  bridge.startProcessMonitoring(exePath, serverId, MONITOR_INTERVAL_MS).catch((error: unknown) => {
    console.error('Error starting process monitoring:', error);
  });
  return () => {
    bridge.off('process-status-update', onStatus);
    bridge.off('session-ended', onSession);
    listenWhileAway(bridge, exePath, serverId);
    bridge.stopProcessMonitoring(exePath).catch((error: unknown) => {
      console.error('Error stopping process monitoring:', error);
    });
  };
}
