// The install queue's current slots for a component, subscribed while it is mounted.
import { useEffect, useState } from 'react';
import { installQueue, type InstallSlotSnapshot } from '../../engine/install-queue/AddonInstallQueue';

export function useInstallSlots(queue = installQueue): InstallSlotSnapshot {
  const [snapshot, setSnapshot] = useState<InstallSlotSnapshot>(() => queue.snapshot());
  useEffect(() => queue.subscribeInstallSlots(setSnapshot), [queue]);
  return snapshot;
}
