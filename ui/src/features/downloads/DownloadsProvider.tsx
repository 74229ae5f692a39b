// Wires the downloads list of the engine to React and publishes its controller for code outside
// React (the background updates).
import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import {
  DownloadsStore,
  MAX_FINISHED_DOWNLOADS,
  isActiveDownload,
  publishDownloadsController,
  withdrawDownloadsController,
  type DownloadEntry,
  type DownloadsController,
  type FinishedDownload,
} from '../../engine/downloads/DownloadsStore';

export interface DownloadsContextValue {
  downloads: Readonly<Record<string, DownloadEntry>>;
  addDownload: DownloadsStore['addDownload'];
  updateDownload: DownloadsStore['updateDownload'];
  removeDownload: DownloadsStore['removeDownload'];
  completeDownload: DownloadsStore['completeDownload'];
  finishedDownloads: readonly FinishedDownload[];
  clearFinishedDownloads: DownloadsStore['clearFinishedDownloads'];
  removeFinishedDownload: DownloadsStore['removeFinishedDownload'];
  activeDownloadsCount: number;
  activeDownloads: DownloadEntry[];
  maxFinishedDownloads: number;
}

const DownloadsContext = createContext<DownloadsContextValue | null>(null);
// The store itself, which never changes: a component that only reports downloads is not
// re-rendered by every progress flush.
const DownloadsControllerContext = createContext<DownloadsController | null>(null);

function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function DownloadsProvider({ children, store: given }: { children: ReactNode; store?: DownloadsStore }) {
  const [store] = useState(() => given ?? new DownloadsStore(pageStorage()));
  const state = useSyncExternalStore(store.subscribe, store.getState);

  useEffect(() => {
    publishDownloadsController(store);
    return () => {
      withdrawDownloadsController(store);
      store.dispose();
    };
  }, [store]);

  const value = useMemo<DownloadsContextValue>(() => {
    const activeDownloads = Object.values(state.downloads).filter(isActiveDownload);
    return {
      downloads: state.downloads,
      addDownload: store.addDownload,
      updateDownload: store.updateDownload,
      removeDownload: store.removeDownload,
      completeDownload: store.completeDownload,
      finishedDownloads: state.finishedDownloads,
      clearFinishedDownloads: store.clearFinishedDownloads,
      removeFinishedDownload: store.removeFinishedDownload,
      activeDownloadsCount: activeDownloads.length,
      activeDownloads,
      maxFinishedDownloads: MAX_FINISHED_DOWNLOADS,
    };
  }, [state, store]);

  return (
    <DownloadsControllerContext.Provider value={store}>
      <DownloadsContext.Provider value={value}>{children}</DownloadsContext.Provider>
    </DownloadsControllerContext.Provider>
  );
}

export function useDownloads(): DownloadsContextValue {
  const value = useContext(DownloadsContext);
  if (!value) throw new Error('useDownloads must be used within DownloadsProvider');
  return value;
}

export function useDownloadsController(): DownloadsController {
  const store = useContext(DownloadsControllerContext);
  if (!store) throw new Error('useDownloadsController must be used within DownloadsProvider');
  return store;
}
