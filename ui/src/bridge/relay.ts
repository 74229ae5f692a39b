// Native events fan out by name to page subscribers; one failing handler never stops the others.
export type RelayHandler = (payload: unknown) => void;

const subscribers = new Map<string, Set<RelayHandler>>();

export function subscribe(name: string, handler: unknown): () => void {
  if (typeof handler !== 'function') return () => undefined;
  const fn = handler as RelayHandler;
  let set = subscribers.get(name);
  if (!set) {
    set = new Set();
    subscribers.set(name, set);
  }
  set.add(fn);
  return () => unsubscribe(name, fn);
}

export function unsubscribe(name: string, handler: unknown): void {
  if (typeof handler !== 'function') return;
  subscribers.get(name)?.delete(handler as RelayHandler);
}

export function relay(name: string, payload: unknown): void {
  const set = subscribers.get(name);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`[Kestrova] Listener for ${name} failed:`, error);
    }
  }
}

export function clearSubscribers(): void {
  subscribers.clear();
}

// The events bound once at start; "addon-download-progress" is listened to directly by its page.
export const RELAYED_EVENTS = [
  'process-status-update',
  'session-ended',
  'setup-manager-export-progress',
  'update-checking',
  'update-available',
  'update-not-available',
  'update-progress',
  'update-downloaded',
  'update-error',
  'setup-install-progress',
] as const;
