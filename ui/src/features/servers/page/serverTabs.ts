// The server page's tabs and which one opens first. Client mods are a fourth tab for default clients;
// the stored start tab is one of the three addon tabs.
export const SERVER_TABS = ['myAddons', 'browseAddons', 'discover', 'mods'] as const;
export type ServerTab = (typeof SERVER_TABS)[number];
const START_TABS: readonly ServerTab[] = ['myAddons', 'browseAddons', 'discover'];
const isStartTab = (value: unknown): value is ServerTab => START_TABS.includes(value as ServerTab);

export const DEFAULT_TAB_KEY = 'defaultTab';

export const isServerTab = (value: unknown): value is ServerTab => SERVER_TABS.includes(value as ServerTab);

export function initialTab(storage: Pick<Storage, 'getItem'> | undefined): ServerTab {
  try {
    const stored = storage?.getItem(DEFAULT_TAB_KEY);
    return isStartTab(stored) ? stored : 'myAddons';
  } catch {
    return 'myAddons';
  }
}

// "Discover" and client mods are not offered for classic clients.
const defaultClientOnly = (tab: ServerTab) => tab === 'discover' || tab === 'mods';
export const tabsFor = (classic: boolean): ServerTab[] => SERVER_TABS.filter((tab) => !(classic && defaultClientOnly(tab)));

export const effectiveTab = (tab: ServerTab, classic: boolean): ServerTab => (classic && defaultClientOnly(tab) ? 'myAddons' : tab);

// A "defaultTabChanged" detail names the tab to show; anything else means "myAddons".
export function tabFromDefaultTabEvent(detail: unknown): ServerTab {
  const value = typeof detail === 'object' && detail !== null ? (detail as { defaultTab?: unknown }).defaultTab : undefined;
  return isStartTab(value) ? value : 'myAddons';
}
