// Names of the archives the engine saves in the data folder, and their removal.
import { archiveFileName } from '../catalog/types';
import type { InstallFiles } from './types';

const FORBIDDEN = /[<>:"|?*]/g;

// Display-safe file name: the characters Windows refuses become "_", blanks collapse to one "_",
// outer dots and blanks go, at most 200 characters. Separators stay: this is not a storage name.
export function sanitizeFileName(text: string): string {
  return String(text ?? '')
    .replace(FORBIDDEN, '_')
    .replace(/\s+/g, '_')
    .replace(/^[.\s]+|[.\s]+$/g, '')
    .slice(0, 200);
}

// The stored archive name keeps only letters, digits, ".", "_" and "-", so a URL segment can never
// carry a separator or a parent step into the save command.
export function storageSafeName(text: string): string {
  const safe = sanitizeFileName(text).replace(/[^A-Za-z0-9._-]/g, '_').replace(/\.{2,}/g, '.');
  return safe.replace(/^[._-]+|[._-]+$/g, '') || 'addon';
}

export function storedArchiveName(addonId: number | string, now: number, fileUrl: string): string {
  return `addon-${storageSafeName(String(addonId))}-${now}-${storageSafeName(archiveFileName(fileUrl) || 'addon')}.zip`;
}

// After an install, whatever its outcome; a failure to remove is only logged.
export async function removeDownloadedArchive(files: Pick<InstallFiles, 'fileExists' | 'deleteFolder'>, path: string | null | undefined): Promise<void> {
  if (!path) return;
  try {
    if (await files.fileExists(path)) await files.deleteFolder(path);
  } catch (error) {
    console.error('Error cleaning up downloaded file:', error);
  }
}
