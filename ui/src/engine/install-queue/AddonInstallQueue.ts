// The install slots (at most three installs at once) with their live status, and the global chain
// through which every change to an AddOns folder passes one at a time.
import { gameFolderKey } from '../addonsFolder';

export const MAX_INSTALL_SLOTS = 3;
export const SLOT_NOTIFY_INTERVAL_MS = 150;
export const INSTALL_SETTLED_EVENT = 'kestrovaAddonInstallSettled';

export interface InstallQueueEntry {
  id: string;
  status: string;
  progress: number;
  step: string;
  addonId?: number | string;
  gameDir?: string;
  folderNames?: string[];
  silent?: boolean;
  [key: string]: unknown;
}

export type InstallSlotFields = Partial<Omit<InstallQueueEntry, 'id'>>;
export type InstallSlotSnapshot = Record<string, InstallQueueEntry>;
export type InstallSlotListener = (snapshot: InstallSlotSnapshot) => void;

export interface InstallQueueSeams {
  now?: () => number;
  dispatchSettled?: (detail: unknown) => void;
}

function dispatchWindowEvent(detail: unknown): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent(INSTALL_SETTLED_EVENT, { detail }));
}

export class AddonInstallQueue {
  private readonly slots = new Map<string, InstallQueueEntry>();
  private readonly listeners = new Set<InstallSlotListener>();
  private readonly lastNotified = new Map<string, number>();
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();
  private chainTail: Promise<void> = Promise.resolve();
  private readonly now: () => number;
  private readonly dispatchSettled: (detail: unknown) => void;

  constructor(seams: InstallQueueSeams = {}) {
    this.now = seams.now ?? Date.now;
    this.dispatchSettled = seams.dispatchSettled ?? dispatchWindowEvent;
  }

  snapshot(): InstallSlotSnapshot {
    return Object.fromEntries([...this.slots].map(([id, slot]) => [id, slot]));
  }

  private notify(): void {
    const snapshot = this.snapshot();
    for (const listener of [...this.listeners]) {
      try {
        listener(snapshot);
      } catch (error) {
        console.error('[AddonInstall] listener failed:', error);
      }
    }
  }

  private cancelTimer(key: string): void {
    const timer = this.timers.get(key);
    if (timer !== undefined) clearTimeout(timer);
    this.timers.delete(key);
  }

  private notifyNow(key: string): void {
    this.cancelTimer(key);
    this.lastNotified.set(key, this.now());
    this.notify();
  }

  acquireInstallSlot(id: string | number, fields: InstallSlotFields = {}): boolean {
    const key = String(id);
    if (this.slots.has(key) || this.slots.size >= MAX_INSTALL_SLOTS) return false;
    const gameDir = typeof fields.gameDir === 'string' && fields.gameDir ? { gameDir: gameFolderKey(fields.gameDir) } : {};
    this.slots.set(key, { ...fields, ...gameDir, id: key, status: 'downloading', progress: 0, step: '' });
    this.notify();
    return true;
  }

  updateInstallSlot(id: string | number, patch: InstallSlotFields, options: { flush?: boolean } = {}): void {
    const key = String(id);
    const slot = this.slots.get(key);
    if (!slot) return;
    // A step or percent the slot already shows repaints nothing: no notification.
    if (options.flush !== true && Object.entries(patch).every(([field, value]) => slot[field] === value)) return;
    this.slots.set(key, { ...slot, ...patch, id: key });
    const progress = patch.progress;
    const forced =
      options.flush === true ||
      (typeof progress === 'number' && (progress === 0 || progress >= 100)) ||
      'step' in patch ||
      'status' in patch;
    const last = this.lastNotified.get(key);
    if (forced || last === undefined || this.now() - last >= SLOT_NOTIFY_INTERVAL_MS) {
      this.notifyNow(key);
      return;
    }
    if (this.timers.has(key)) return;
    this.timers.set(
      key,
      setTimeout(() => {
        this.timers.delete(key);
        this.lastNotified.set(key, this.now());
        this.notify();
      }, SLOT_NOTIFY_INTERVAL_MS),
    );
  }

  releaseInstallSlot(id: string | number, detail?: unknown): void {
    const key = String(id);
    this.cancelTimer(key);
    this.lastNotified.delete(key);
    if (!this.slots.delete(key)) return;
    this.notify();
    if (this.slots.size === 0) this.dispatchSettled(detail);
  }

  getInstallSlot(id: string | number | null | undefined): InstallQueueEntry | null {
    if (id === null || id === undefined) return null;
    return this.slots.get(String(id)) ?? null;
  }

  listInstallSlots(): InstallQueueEntry[] {
    return [...this.slots.values()];
  }

  installSlotCount(): number {
    return this.slots.size;
  }

  subscribeInstallSlots(listener: InstallSlotListener): () => void {
    this.listeners.add(listener);
    try {
      listener(this.snapshot());
    } catch (error) {
      console.error('[AddonInstall] listener failed:', error);
    }
    return () => {
      this.listeners.delete(listener);
    };
  }

  // The task starts once the previous one settled either way; its caller sees its own outcome.
  runExclusive<T>(task: () => Promise<T> | T): Promise<T> {
    const run = this.chainTail.then(() => task());
    this.chainTail = run.then(
      () => undefined,
      () => undefined,
    );
    return run;
  }
}

// The page's one queue.
export const installQueue = new AddonInstallQueue();
export const acquireInstallSlot = installQueue.acquireInstallSlot.bind(installQueue);
export const updateInstallSlot = installQueue.updateInstallSlot.bind(installQueue);
export const releaseInstallSlot = installQueue.releaseInstallSlot.bind(installQueue);
export const getInstallSlot = installQueue.getInstallSlot.bind(installQueue);
export const listInstallSlots = installQueue.listInstallSlots.bind(installQueue);
export const installSlotCount = installQueue.installSlotCount.bind(installQueue);
export const subscribeInstallSlots = installQueue.subscribeInstallSlots.bind(installQueue);
export const runExclusive = installQueue.runExclusive.bind(installQueue);
