// The server page's tabs and which one opens first.
export const SERVER_TABS = ['myAddons', 'browseAddons', 'discover'] as const;
export type ServerTab = (typeof SERVER_TABS)[number];

export const DEFAULT_TAB_KEY = 'defaultTab';

export const isServerTab = (value: unknown): value is ServerTab => SERVER_TABS.includes(value as ServerTab);

export function initialTab(storage: Pick<Storage, 'getItem'> | undefined): ServerTab {
  try {
    const stored = storage?.getItem(DEFAULT_TAB_KEY);
    return isServerTab(stored) ? stored : 'myAddons';
  } catch {
    return 'myAddons';
  }
}

// "Discover" is not offered for classic clients.
export const tabsFor = (classic: boolean): ServerTab[] => SERVER_TABS.filter((tab) => !(classic && tab === 'discover'));

export const effectiveTab = (tab: ServerTab, classic: boolean): ServerTab => (classic && tab === 'discover' ? 'myAddons' : tab);

// A "defaultTabChanged" detail names the tab to show; anything else means "myAddons".
export function tabFromDefaultTabEvent(detail: unknown): ServerTab {
  const value = typeof detail === 'object' && detail !== null ? (detail as { defaultTab?: unknown }).defaultTab : undefined;
  return isServerTab(value) ? value : 'myAddons';
}
