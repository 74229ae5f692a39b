// CurseForge records as the classic page reads them; only the members it uses are typed.
export interface CurseForgeFile {
  id: number;
  fileName: string;
  displayName: string;
  gameVersions: string[];
  releaseType?: number;
  downloadUrl: string | null;
  modules: unknown[];
  fileDate?: string;
  downloadCount?: number;
  fileLength?: number;
  fileFingerprint?: unknown;
  dependencies?: unknown[];
  [key: string]: unknown;
}

export interface CurseForgeLogo {
  url?: string;
  thumbnailUrl?: string;
  [key: string]: unknown;
}

export interface CurseForgeMod {
  id: number;
  name: string;
  title?: string;
  slug?: string;
  summary?: string;
  logo?: CurseForgeLogo | null;
  authors?: Array<{ name?: string; [key: string]: unknown }>;
  author?: string;
  featured_image?: string;
  links?: { websiteUrl?: string; [key: string]: unknown } | null;
  latestFiles?: unknown[];
  latestFilesIndexes?: unknown[];
  categories?: Array<{ id?: number; name?: string; [key: string]: unknown }>;
  downloadCount?: number;
  screenshots?: Array<{ url?: string; thumbnailUrl?: string; [key: string]: unknown }>;
  [key: string]: unknown;
}

export interface ClassicTrackingRecord {
  id: number;
  name?: string;
  title?: string;
  author?: string;
  featured_image?: string;
  version?: string;
  filename?: string;
  fileName?: string;
  fileId?: number;
  installDate?: string;
  expansion?: string;
  fileFingerprint?: unknown;
  fileLength?: unknown;
  releaseType?: unknown;
  gameVersions?: string[];
  modules?: unknown;
  dependencies?: unknown[];
  lastUpdateCheck?: string;
  disableUpdates?: boolean;
  links?: Record<string, unknown>;
  apiData?: { name?: string; logo?: CurseForgeLogo | null; authors?: Array<{ name?: string }>; slug?: string | null; summary?: string };
  manuallyDetected?: boolean;
  [key: string]: unknown;
}

export interface InstalledClassicAddon {
  id: number | string;
  title: string;
  name: string;
  author: string;
  authors: Array<{ name?: string }>;
  featured_image: string;
  localVersion: string;
  storedFilename: string;
  corrupted: boolean;
  missingFolders: string[];
  links?: { websiteUrl: string };
  custom_fields: { version: string; file: string; folder_list: Array<[string, string]> };
  disableUpdates: boolean;
  classicTracking: {
    trackingFile: string;
    modules: string[];
    originalData: ClassicTrackingRecord;
    apiData: ClassicTrackingRecord['apiData'] | undefined;
    disableUpdates: boolean;
  };
  [key: string]: unknown;
}

export type InstalledClassicMap = Record<string, InstalledClassicAddon>;

export const DEFAULT_IMAGE = 'public/default-image.jpg';
export const CURSEFORGE_WEB = 'https://www.curseforge.com';
