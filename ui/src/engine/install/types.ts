// The native file members the engine uses: the façade's, or a test stand-in of the same shape.
import type { NativeBridgeMembers } from '../../bridge/facade';

export type InstallFiles = Pick<
  NativeBridgeMembers,
  | 'fileExists'
  | 'createFolder'
  | 'readDir'
  | 'readDirAndFiles'
  | 'deleteFolder'
  | 'copyFolder'
  | 'readFile'
  | 'readBinaryFile'
  | 'writeFile'
  | 'overwriteFile'
  | 'saveZipFile'
  | 'downloadZipFromUrl'
  | 'extractZip'
  | 'readVersionFromToc'
  | 'readTitleFromToc'
  | 'updateTocVersion'
  | 'detectLockedFiles'
  | 'fixFilePermissions'
  | 'forceFixPermissions'
  | 'stageAddonFoldersForUndo'
  | 'restoreStagedAddonFolders'
  | 'purgeStagedAddonFolders'
  | 'markStagedPlacement'
  | 'purgeStaleAddonUndo'
  | 'getFileMtimeMs'
  | 'getUserDataPath'
  | 'resolveAddonsDir'
>;

export type ToastFn = (message: string, kind?: string, options?: Record<string, unknown>) => unknown;
export type TranslateFn = (key: string, vars?: Record<string, unknown>) => string;

export interface CodedError extends Error {
  code?: string;
  files?: string[];
  folder?: string;
  blockerType?: string;
  // A failed install that kept the previous version in these undo batches (not put back).
  keptAside?: { addonsDir: string; undoIds: string[] };
}

export function codedError(message: string, code?: string, extra: Partial<CodedError> = {}): CodedError {
  const error = new Error(message) as CodedError;
  if (code) error.code = code;
  return Object.assign(error, extra);
}

export function messageOf(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') return (error as { message: string }).message;
  return String(error ?? '');
}

// Ends the message of an install whose rollback could not clear its own folders.
export const KEPT_ASIDE_SENTENCE = { key: 'toasts.previousVersionNotPutBack', english: 'The failed install could not be cleared away, so the previous version was kept aside and not put back.' };

// The failure as the download entry and toasts show it: its own message (our own sentence in it in
// the chosen language), else "Unknown error".
export function failureText(error: unknown, tr: ReturnType<typeof translator>): string {
  const message = messageOf(error);
  return message ? localisedKeptAside(message, tr) : tr('modals.editServer.unknownError', 'Unknown error');
}

export function localisedKeptAside(text: string, tr: ReturnType<typeof translator>): string {
  return text.replace(KEPT_ASIDE_SENTENCE.english, () => tr(KEPT_ASIDE_SENTENCE.key, KEPT_ASIDE_SENTENCE.english));
}

export function codeOf(error: unknown): string | undefined {
  const code = error && typeof error === 'object' ? (error as { code?: unknown }).code : undefined;
  return typeof code === 'string' ? code : undefined;
}

// A translation with the English text as fallback, and {{name}} filled either way.
export function translator(t: TranslateFn | undefined) {
  return (key: string | null, english: string, vars: Record<string, unknown> = {}): string => {
    let text = english;
    if (t && key) {
      const translated = t(key, vars);
      if (translated && translated !== key) text = translated;
    }
    return text.replace(/\{\{(\w+)\}\}/g, (_m, name: string) => (name in vars ? String(vars[name]) : `{{${name}}}`));
  };
}
