// What the server page gives the addon page it hosts, for default and classic clients alike.
import type { AppUser } from '../account/user';
import type { ServerTab } from '../servers/page/serverTabs';

export interface AddonPageProps {
  user: AppUser | null;
  currentExpansion: string;
  serverPath: string;
  gamePath: string;
  activeTab: ServerTab;
  setActiveTab: (tab: ServerTab) => void;
  serverId: string;
  serverName: string;
  // Called with the addon folders; a non-empty list offers "Manage addon folders".
  onAddonFoldersChange: (folders: unknown[]) => void;
  registerOpenManageFolders: (open: () => void) => void;
}
