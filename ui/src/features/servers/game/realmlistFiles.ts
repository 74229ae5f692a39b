// Finding and writing the realm list in a game folder, through the façade's file members.
import {
  ADD_DIALOG_LOCALES,
  PAGE_LOCALES,
  addDialogPortal,
  addDialogRealmlist,
  configRealmlistValue,
  isSafeRealmlist,
  portalValue,
  realmlistFileValue,
  withPortal,
  withPortalAndNoRealmlist,
  withRealmlistFileLine,
} from './realmlistText';

export interface GameFiles {
  pathJoin(...parts: string[]): string;
  fileExists(path: string): Promise<boolean>;
  readFile(path: string): Promise<string>;
  readDir(path: string): Promise<string[]>;
  overwriteFile(path: string, content: string): Promise<unknown>;
}

const readIfExists = async (fs: GameFiles, path: string) => ((await fs.fileExists(path)) ? fs.readFile(path) : '');
const configPath = (fs: GameFiles, dir: string) => fs.pathJoin(dir, 'WTF', 'Config.wtf');

export async function detectRealmlistForAdd(fs: GameFiles, gameDir: string, legion: boolean): Promise<string> {
  if (legion) {
    try {
      return addDialogPortal(await readIfExists(fs, configPath(fs, gameDir)));
    } catch (error) {
      console.error('Error reading portal from Config.wtf:', error);
      return '';
    }
  }
  try {
    const locale = (await fs.readDir(fs.pathJoin(gameDir, 'Data'))).find((n) => ADD_DIALOG_LOCALES.includes(n));
    if (!locale) return '';
    return addDialogRealmlist(await readIfExists(fs, fs.pathJoin(gameDir, 'Data', locale, 'realmlist.wtf')));
  } catch (error) {
    console.error('Error detecting realmlist:', error);
    return '';
  }
}

export async function detectRealmlistForEdit(fs: GameFiles, gameDir: string, version: string): Promise<{ locale: string; realmlist: string }> {
  try {
    if (version === 'legion') return { locale: '', realmlist: portalValue(await readIfExists(fs, configPath(fs, gameDir))) };
    const locale = (await fs.readDir(fs.pathJoin(gameDir, 'Data'))).find((n) => PAGE_LOCALES.includes(n));
    if (!locale) return { locale: '', realmlist: '' };
    const fromFile = realmlistFileValue(await readIfExists(fs, fs.pathJoin(gameDir, 'Data', locale, 'realmlist.wtf')));
    const fromConfig = version === 'mop' ? configRealmlistValue(await readIfExists(fs, configPath(fs, gameDir))) : '';
    return { locale, realmlist: fromFile || fromConfig };
  } catch (error) {
    console.error('Error validating existing path and loading realmlist:', error);
    return { locale: '', realmlist: '' };
  }
}

async function writeWhole(fs: GameFiles, path: string, text: string) {
  try {
    await fs.overwriteFile(path, text);
  } catch (error) {
    console.error(`Error overwriting file: ${path}`);
    const message = (error as { message?: string } | null)?.message ?? String(error);
    throw Object.assign(new Error(message), { path });
  }
}

// The code of the error a value that may not land in the game's settings fails with.
export const REALMLIST_REFUSED = 'REALMLIST_REFUSED';

export async function writeRealmlistToGame(fs: GameFiles, gameDir: string, locale: string, value: string, legion: boolean): Promise<void> {
  // The value lands inside game settings lines: only a host with an optional port may.
  if (!isSafeRealmlist(value)) throw Object.assign(new Error('Realm list must be a host name with an optional port.'), { code: REALMLIST_REFUSED });
  const config = configPath(fs, gameDir);
  if (legion) {
    await writeWhole(fs, config, withPortal(await readIfExists(fs, config), value));
    return;
  }
  const chosen = locale || (await fs.readDir(fs.pathJoin(gameDir, 'Data'))).find((n) => PAGE_LOCALES.includes(n));
  if (!chosen) return;
  const realmlistPath = fs.pathJoin(gameDir, 'Data', chosen, 'realmlist.wtf');
  await writeWhole(fs, realmlistPath, withRealmlistFileLine(await readIfExists(fs, realmlistPath), value));
  await writeWhole(fs, config, withPortalAndNoRealmlist(await readIfExists(fs, config), value));
}
