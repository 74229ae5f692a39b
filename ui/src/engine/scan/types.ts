import type { CatalogAddon, RepoFingerprint } from '../catalog/types';

// One addon folder as the native folder scan (or the fallback read) reports it.
export interface FolderMetadata {
  folder: string;
  trackingText: string | null;
  trackingPath: string;
  tocExists: boolean;
  tocVersion: string;
}

export interface InstalledAddonEntry extends CatalogAddon {
  localVersion: string;
  storedFilename: string;
  corrupted: boolean;
  missingFolders: string[];
  localGitFingerprint: string | null;
  localGitRef: string | null;
  localWordPressVersion: string;
  lastUpdatedAt: string | null;
  disableUpdates: boolean;
  customAddon: boolean;
  repoImport: boolean;
  repoNeedsUpdate?: boolean;
  gitNeedsUpdate?: boolean;
  catalogMatched?: boolean;
}

export type InstalledAddons = Record<string, InstalledAddonEntry>;

// Several catalogue addons whose main folder is one installed folder: the user chooses.
export interface SelectionGroup {
  folderName: string;
  addons: CatalogAddon[];
}

// `read` is the text the change was made from (null: there was no tracking file).
export interface TrackingWrite {
  path: string;
  content: string;
  read: string | null;
}

export type WrappedFingerprint = (owner: string, repo: string, gitRef?: string | null) => Promise<RepoFingerprint>;
