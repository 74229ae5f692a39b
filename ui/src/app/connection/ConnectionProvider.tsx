import axios from 'axios';
import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { AppConfig } from '../../bridge/appConfig';
import {
  CHECK_INTERVAL_MS,
  ConnectionMonitor,
  FIRST_CHECK_MS,
  probeBackend,
  type ConnectionState,
} from './ConnectionMonitor';

export interface ConnectionContextValue extends ConnectionState {
  handleConnectionError: (error: unknown) => void;
  checkConnection: () => Promise<boolean>;
  resetConnection: () => void;
}

const ConnectionContext = createContext<ConnectionContextValue | null>(null);

// A browser that does not report its online flag counts as online.
const isOnline = () => (typeof navigator === 'undefined' || typeof navigator.onLine !== 'boolean' ? true : navigator.onLine);

export function ConnectionProvider({ children, probe }: { children: ReactNode; probe?: () => Promise<boolean> }) {
  const [monitor] = useState(
    () =>
      new ConnectionMonitor(
        probe ?? (() => probeBackend(() => AppConfig.getBackendUrl(), (...a) => fetch(...a), isOnline)),
        (s) => setState(s),
        isOnline(),
      ),
  );
  const [state, setState] = useState<ConnectionState>(monitor.state);

  useEffect(() => {
    const interceptor = axios.interceptors.response.use(undefined, (error: unknown) => {
      window.dispatchEvent(new CustomEvent('connection-error', { detail: error }));
      return Promise.reject(error);
    });
    const onConnectionError = (e: Event) => monitor.handleConnectionError((e as CustomEvent).detail);
    const onOffline = () => monitor.startReconnecting({ message: 'Network Error' });
    const onOnline = () => void monitor.checkConnection();
    window.addEventListener('connection-error', onConnectionError);
    window.addEventListener('offline', onOffline);
    window.addEventListener('online', onOnline);
    const first = setTimeout(() => void monitor.checkConnection(), FIRST_CHECK_MS);
    const periodic = setInterval(() => void monitor.checkConnection(), CHECK_INTERVAL_MS);
    return () => {
      axios.interceptors.response.eject(interceptor);
      window.removeEventListener('connection-error', onConnectionError);
      window.removeEventListener('offline', onOffline);
      window.removeEventListener('online', onOnline);
      clearTimeout(first);
      clearInterval(periodic);
      monitor.dispose();
    };
  }, [monitor]);

  const value = useMemo(
    () => ({
      ...state,
      handleConnectionError: monitor.handleConnectionError,
      checkConnection: monitor.checkConnection,
      resetConnection: monitor.reset,
    }),
    [state, monitor],
  );
  return <ConnectionContext.Provider value={value}>{children}</ConnectionContext.Provider>;
}

export function useConnection(): ConnectionContextValue {
  const value = useContext(ConnectionContext);
  if (!value) throw new Error('useConnection must be used within ConnectionProvider');
  return value;
}
