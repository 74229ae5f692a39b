// The one writer of addon tracking files: the texts each writer puts down, and the write itself.
import { pathJoin } from '../../bridge/paths';
import { isValidFolderName } from '../folderName';
import { writeWithPermissionFix, type WritableFiles } from '../writeWithPermissionFix';

type Line = readonly [key: string, value: string | number];

function text(lines: readonly Line[]): string {
  return lines.map(([key, value]) => `${key}: ${value}`).join('\n');
}

export const TRACKING_EXTENSION = '.kestrova';

// AddOns/{main}/{main}.kestrova; null when the name is not a plain folder name.
export function trackingFilePath(addonsDir: string, mainFolder: string): string | null {
  if (!isValidFolderName(mainFolder)) {
    console.warn('[Kestrova] Refusing tracking file for invalid folder name:', mainFolder);
    return null;
  }
  return pathJoin(addonsDir, mainFolder, `${mainFolder}${TRACKING_EXTENSION}`);
}

export interface EngineTracking {
  id: number;
  folders: readonly string[];
  filename: string;
  version: string;
  updatedAt: string;
  gitFingerprint?: string | null;
  gitRef?: string | null;
  disableUpdates?: boolean;
}

// Install, update and reinstall from the catalogue.
export function engineTrackingText(t: EngineTracking): string {
  return catalogueTrackingText(t, true);
}

// The catalogue writers differ only in the BackendVersion line (and the page never writes a GitRef).
function catalogueTrackingText(t: EngineTracking, withBackendVersion: boolean): string {
  const lines: Line[] = [
    ['ID', t.id],
    ['Folders', t.folders.join(',')],
    ['Filename', t.filename],
    ['WordPressVersion', t.version],
  ];
  if (withBackendVersion) lines.push(['BackendVersion', t.version]);
  lines.push(['UpdatedAt', t.updatedAt]);
  if (t.gitFingerprint) lines.push(['GitFingerprint', t.gitFingerprint]);
  if (t.gitRef) lines.push(['GitRef', t.gitRef]);
  if (t.disableUpdates) lines.push(['DisableUpdates', 'true']);
  return text(lines);
}

export interface RepoTracking {
  folders: readonly string[];
  repoUrl: string;
  repoName: string;
  gitRef: string;
  gitFingerprint?: string | null;
}

// A repository install; without a fingerprint the last line stays empty (the text ends with LF).
export function repoTrackingText(t: RepoTracking): string {
  const head = text([
    ['ID', 0],
    ['Folders', t.folders.join(',')],
    ['RepoUrl', t.repoUrl],
    ['RepoName', t.repoName],
    ['RepoImport', 'true'],
    ['GitRef', t.gitRef],
  ]);
  return `${head}\n${t.gitFingerprint ? `GitFingerprint: ${t.gitFingerprint}` : ''}`;
}

export interface ScanTracking {
  id: number;
  folders: readonly string[];
  filename: string;
  updatedAt: string;
}

// A folder the scan matched unambiguously that had no tracking file.
export function scanTrackingText(t: ScanTracking): string {
  return text([
    ['ID', t.id],
    ['Folders', t.folders.join(',')],
    ['Filename', t.filename],
    ['UpdatedAt', t.updatedAt],
  ]);
}

export function appendFilename(old: string, filename: string): string {
  return `${old}\nFilename: ${filename}`;
}

// Replaces the first GitFingerprint line, or appends one to the trimmed text.
export function refreshFingerprint(old: string, value: string): string {
  const line = `GitFingerprint: ${value}`;
  const parts = old.split('\n');
  const at = parts.findIndex((l) => l.startsWith('GitFingerprint:'));
  if (at < 0) return `${old.trim()}\n${line}`;
  parts[at] = parts[at]!.endsWith('\r') ? `${line}\r` : line;
  return parts.join('\n');
}

export function customMarkTrackingText(t: { id: number; folders: readonly string[]; updatedAt: string }): string {
  return text([
    ['ID', t.id],
    ['Folders', t.folders.join(',')],
    ['Filename', 'custom-addon'],
    ['DisableUpdates', 'true'],
    ['CustomAddon', 'true'],
    ['UpdatedAt', t.updatedAt],
  ]);
}

export function selectionInstallTrackingText(t: { id: number; folders: readonly string[]; updatedAt: string }): string {
  return text([
    ['ID', t.id],
    ['Folders', t.folders.join(',')],
    ['UpdatedAt', t.updatedAt],
  ]);
}

const DISABLE_LINE = 'DisableUpdates: true';

// The page's updates toggle: removes every "\nDisableUpdates: true", or appends one.
export function toggleDisableUpdates(old: string): string {
  if (!old.includes(DISABLE_LINE)) return `${old}\n${DISABLE_LINE}`;
  return old.split(`\n${DISABLE_LINE}`).join('');
}

// Tracking files always land through the permission-aware writer, and only into an addon folder
// that exists: a folder moved aside meanwhile (a delete, an install) must not come back as a shell
// holding nothing but this file. Such a write fails with NOT_FOUND.
export function writeTrackingFile(files: WritableFiles, path: string, content: string, overwrite = true): Promise<void> {
  return writeWithPermissionFix(files, path, content, overwrite, { createParents: false });
}
