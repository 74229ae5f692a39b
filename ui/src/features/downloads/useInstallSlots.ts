// The install queue's current slots for a component, subscribed while it is mounted.
import { startTransition, useEffect, useState } from 'react';
import { installQueue, type InstallSlotSnapshot } from '../../engine/install-queue/AddonInstallQueue';

export function useInstallSlots(queue = installQueue): InstallSlotSnapshot {
  const [snapshot, setSnapshot] = useState<InstallSlotSnapshot>(() => queue.snapshot());
  // A step or percent re-renders the page in slices, so the install's own commands are answered
  // between them instead of waiting for the whole render.
  useEffect(() => queue.subscribeInstallSlots((next) => startTransition(() => setSnapshot(next))), [queue]);
  return snapshot;
}
