// The page's view of the native configuration (the backend base URL).
import { BACKEND_URL } from '../generated/buildSettings';
import { nativeBridge } from './facade';

export interface LoadedConfig {
  BACKEND_URL: string;
}

const CONFIG: Readonly<LoadedConfig> = Object.freeze({ BACKEND_URL });

let cached: LoadedConfig | undefined;
let loading: Promise<LoadedConfig> | undefined;

async function load(): Promise<LoadedConfig> {
  try {
    const answer = await nativeBridge.getConfig();
    if (!answer?.success) throw new Error('Failed to retrieve configuration from the native layer.');
    cached = { BACKEND_URL: answer.BACKEND_URL || CONFIG.BACKEND_URL };
    return cached;
  } catch (error) {
    console.error('Error retrieving config:', error);
    throw error;
  } finally {
    loading = undefined;
  }
}

function getConfig(): Promise<LoadedConfig> {
  if (!nativeBridge.__ready) {
    return Promise.reject(new Error('Native bridge is not ready. Configuration cannot be retrieved.'));
  }
  if (cached) return Promise.resolve(cached);
  if (!loading) loading = load();
  return loading;
}

async function getBackendUrl(): Promise<string> {
  const config = await getConfig();
  return config.BACKEND_URL.replace(/\/+$/, '');
}

async function preloadConfig(): Promise<void> {
  try {
    await getConfig();
  } catch {
    // The default stays in effect.
  }
}

function refreshConfig(): Promise<LoadedConfig> {
  cached = undefined;
  return getConfig();
}

export const AppConfig = {
  CONFIG,
  getConfig,
  getBackendUrl,
  getGitHubToken: (): string => '',
  preloadConfig,
  refreshConfig,
};
