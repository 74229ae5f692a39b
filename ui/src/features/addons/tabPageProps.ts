// What the addons page hands to the pages it shows under its own tabs (classic addons, client mods).
export interface AddonsTabPageProps {
  user?: unknown;
  currentExpansion: string;
  serverPath?: string;
  gamePath: string;
  activeTab: string;
  setActiveTab?(tab: string): void;
  serverId?: string;
  serverName?: string;
}
