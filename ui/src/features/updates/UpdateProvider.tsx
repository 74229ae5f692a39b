import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import { nativeBridge } from '../../bridge/facade';
import { AppUpdateController, IDLE_UPDATE, type UpdateBridge, type UpdateSnapshot } from './AppUpdateController';

export interface AppUpdateValue extends UpdateSnapshot {
  install: () => void;
  retry: () => void;
}

const AppUpdateContext = createContext<AppUpdateValue | null>(null);
const noop = () => undefined;
const idleSubscribe = () => noop;
const idleSnapshot = () => IDLE_UPDATE;

// Without a ready bridge nothing is subscribed and no check starts.
export function AppUpdateProvider({ children, bridge }: { children: ReactNode; bridge?: UpdateBridge }) {
  const [controller] = useState(() => {
    const source = bridge ?? (nativeBridge.__ready ? nativeBridge : null);
    return source ? new AppUpdateController(source) : null;
  });

  useEffect(() => {
    if (!controller) return;
    controller.start();
    return () => controller.stop();
  }, [controller]);

  const snapshot = useSyncExternalStore(controller?.subscribe ?? idleSubscribe, controller?.getSnapshot ?? idleSnapshot);
  const value = useMemo<AppUpdateValue>(
    () => ({ ...snapshot, install: controller?.install ?? noop, retry: controller?.retry ?? noop }),
    [snapshot, controller],
  );
  return <AppUpdateContext.Provider value={value}>{children}</AppUpdateContext.Provider>;
}

export function useAppUpdate(): AppUpdateValue {
  const value = useContext(AppUpdateContext);
  if (!value) throw new Error('useAppUpdate must be used within AppUpdateProvider');
  return value;
}
