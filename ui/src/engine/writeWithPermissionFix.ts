// Writes a file, and on a permission failure repairs the file's permissions, then its folder's, and
// tries again after each repair.
import type { WriteOptions } from '../bridge/facade';
import { pathDirname } from '../bridge/paths';

export interface WritableFiles {
  writeFile(path: string, content: string, options?: WriteOptions): Promise<unknown>;
  overwriteFile(path: string, content: string, options?: WriteOptions): Promise<unknown>;
  fixFilePermissions(path: string): Promise<unknown>;
  forceFixPermissions(folderPath: string): Promise<unknown>;
}

const PERMISSION_CODES = ['EPERM', 'EACCES', 'PERMISSION_DENIED'];
const PERMISSION_TEXTS = ['eperm', 'operation not permitted', 'permission denied', 'access is denied'];

// The native side answers "PERMISSION_DENIED"; older texts carry the errno names or messages.
export function isPermissionError(error: unknown): boolean {
  if (typeof error === 'string') return PERMISSION_TEXTS.some((t) => error.toLowerCase().includes(t));
  if (typeof error !== 'object' || error === null) return false;
  const { code, message } = error as { code?: unknown; message?: unknown };
  if (typeof code === 'string' && PERMISSION_CODES.includes(code)) return true;
  return typeof message === 'string' && PERMISSION_TEXTS.some((t) => message.toLowerCase().includes(t));
}

export async function writeWithPermissionFix(
  files: WritableFiles,
  path: string,
  content: string,
  overwrite = false,
  options?: WriteOptions,
): Promise<void> {
  const write = () => (overwrite ? files.overwriteFile(path, content, options) : files.writeFile(path, content, options));
  try {
    await write();
    return;
  } catch (first) {
    if (!isPermissionError(first)) throw first;
    console.warn('[Kestrova] Permission error writing', path, first);
    try {
      await files.fixFilePermissions(path);
      await write();
      console.log('[Kestrova] Wrote after fixing file permissions:', path);
      return;
    } catch (error) {
      console.warn('[Kestrova] Write still failing after fixing file permissions:', path, error);
    }
    try {
      await files.forceFixPermissions(pathDirname(path));
      await write();
      console.log('[Kestrova] Wrote after fixing folder permissions:', path);
      return;
    } catch (error) {
      console.warn('[Kestrova] Write still failing after fixing folder permissions:', path, error);
    }
    throw first;
  }
}
