// The page's one news loader, over the page's HTTP client (hence the native proxy).
import axios from 'axios';
import { AppConfig } from '../../bridge/appConfig';
import { createNewsLoader, type NewsLoader } from './newsLoader';

let loader: NewsLoader | undefined;

function sessionStore(): Storage | null {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

export function newsLoader(): NewsLoader {
  return (loader ??= createNewsLoader({
    getBackendUrl: () => AppConfig.getBackendUrl(),
    get: async (url, options) => {
      const response = await axios.get(url, {
        params: options.params,
        timeout: options.timeoutMs,
        headers: options.headers,
        maxRedirects: options.maxRedirects,
        responseType: options.responseType ?? 'json',
      });
      return { data: response.data, headers: { ...(response.headers as Record<string, unknown>) } };
    },
    storage: sessionStore(),
    now: () => Date.now(),
  }));
}
