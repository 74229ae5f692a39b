// The settings page's preferences and the values it derives from them, free of React.
import type { ServerRecord } from '../servers/store/serverRecord';

export type TranslateFn = (key: string, params?: Record<string, unknown>) => string;

export const SETTINGS_TABS = [
  { id: 'general', labelKey: 'settings.general', icon: 'bi-sliders' },
  { id: 'addons', labelKey: 'settings.addons', icon: 'bi-puzzle' },
  { id: 'setupManager', labelKey: 'settings.setupManager', icon: 'bi-arrow-left-right' },
  { id: 'sidebar', labelKey: 'settings.sidebar', icon: 'bi-layout-sidebar' },
  { id: 'translations', labelKey: 'settings.translations', icon: 'bi-translate' },
  { id: 'about', labelKey: 'settings.about', icon: 'bi-info-circle' },
] as const;

export type SettingsTabId = (typeof SETTINGS_TABS)[number]['id'];

export function resolveSettingsTab(initialTab: unknown): SettingsTabId {
  const found = SETTINGS_TABS.find((tab) => tab.id === initialTab);
  return found ? found.id : 'general';
}

export const DEFAULT_TAB_KEY = 'defaultTab';
export const SERVER_TABS = ['myAddons', 'browseAddons', 'discover'] as const;
export type ServerTab = (typeof SERVER_TABS)[number];

export function readDefaultTab(storage: Pick<Storage, 'getItem'>): ServerTab {
  const stored = storage.getItem(DEFAULT_TAB_KEY);
  return SERVER_TABS.includes(stored as ServerTab) ? (stored as ServerTab) : 'myAddons';
}

export interface StartupOption {
  value: string;
  label: string;
  serverId?: string;
}

export const STARTUP_PAGE_KEY = 'defaultStartupPage';

const serverRef = (server: ServerRecord, index: number) =>
  server.s_id === undefined || server.s_id === null || server.s_id === '' ? String(index) : String(server.s_id);

export function serversPageOption(t: TranslateFn): StartupOption {
  return { value: 'servers', label: t('modals.applicationSettings.serversPage') };
}

export function startupOptions(servers: ServerRecord[], t: TranslateFn): StartupOption[] {
  return [
    serversPageOption(t),
    ...servers.map((server, index) => {
      const id = serverRef(server, index);
      return { value: `server-${id}`, label: server.s_name || t('modals.applicationSettings.server', { id }), serverId: id };
    }),
  ];
}

// The stored choice with its label refreshed from the current servers.
export function readStartupPage(storage: Pick<Storage, 'getItem'>, servers: ServerRecord[], t: TranslateFn): StartupOption {
  const raw = storage.getItem(STARTUP_PAGE_KEY);
  if (raw === null) return serversPageOption(t);
  let saved: unknown;
  try {
    saved = JSON.parse(raw);
  } catch {
    return serversPageOption(t);
  }
  const value = (saved as { value?: unknown } | null)?.value;
  if (typeof value === 'string' && value.startsWith('server-')) {
    const id = value.slice('server-'.length);
    const index = servers.findIndex((s, i) => serverRef(s, i) === id);
    const label = (index >= 0 && servers[index]!.s_name) || t('modals.applicationSettings.server', { id });
    return { value, label, serverId: id };
  }
  return serversPageOption(t);
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatBytes(bytes: unknown): string {
  const n = Number(bytes);
  if (!Number.isFinite(n) || n <= 0) return '0 B';
  const unit = Math.min(UNITS.length - 1, Math.floor(Math.log(n) / Math.log(1024)));
  const value = n / 1024 ** unit;
  const text = value >= 10 || unit === 0 ? Math.round(value).toString() : value.toFixed(1);
  return `${text} ${UNITS[unit]}`;
}

export interface ToastText {
  message: string;
  type: 'success' | 'warning' | 'danger';
}

export function clearCacheToast(answer: unknown, t: TranslateFn): ToastText {
  const a = (answer ?? {}) as { freedBytes?: unknown; remainingBytes?: unknown; failed?: unknown };
  const freed = Number(a.freedBytes) || 0;
  const remaining = Number(a.remainingBytes) || 0;
  let toast: ToastText;
  if (freed > 0) toast = { message: t('toasts.cacheCleared', { size: formatBytes(freed) }), type: 'success' };
  else if (remaining > 0) toast = { message: t('toasts.cacheCouldNotBeCleared', { size: formatBytes(remaining) }), type: 'warning' };
  else toast = { message: t('toasts.nothingToClear'), type: 'success' };
  if (Array.isArray(a.failed) && a.failed.length > 0) {
    toast = { message: `${toast.message} ${t('toasts.skippedItemsInUse', { count: a.failed.length })}`, type: 'warning' };
  }
  return toast;
}

export interface TransferServerOption {
  value: string;
  label: string;
  logo: string;
  folder: string;
}

export function transferServerOptions(servers: ServerRecord[], normalize: (p: string) => string): TransferServerOption[] {
  return servers.map((server, index) => ({
    value: serverRef(server, index),
    label: server.s_name || `Server ${index + 1}`,
    logo: server.s_image || 'public/default-image.jpg',
    folder: server.s_dir ? normalize(String(server.s_dir)) : '',
  }));
}
