// The realm list the shown server's game uses, reported to the monitor so sessions carry it.
import type { GameFiles } from '../game/realmlistFiles';
import { PAGE_LOCALES, configRealmlistValue, portalValue, realmlistFileValue } from '../game/realmlistText';
import type { ServerRecord } from '../store/serverRecord';
import { isClassicClient } from './serverDisplay';

export type RealmlistFiles = Pick<GameFiles, 'pathJoin' | 'fileExists' | 'readFile' | 'readDir'>;

const readIfExists = async (fs: RealmlistFiles, path: string) => ((await fs.fileExists(path)) ? fs.readFile(path) : '');

// The value to report, or '' when there is none. Names are joined exactly as written: no case-folded look-up here.
export async function detectServerRealmlist(fs: RealmlistFiles, server: ServerRecord): Promise<string> {
  const { s_path: exe, s_version: version, s_dir: dir } = server;
  if (!exe || !version || !dir) return '';
  if (isClassicClient(server)) {
    console.log('Skipping realmlist detection for Classic Client');
    return '';
  }
  if (server.s_realmlist) return server.s_realmlist;
  const configPath = fs.pathJoin(dir, 'WTF', 'Config.wtf');
  if (version.toLowerCase() === 'legion') {
    try {
      return portalValue(await readIfExists(fs, configPath));
    } catch (error) {
      console.error('Error detecting portal on ServerPage:', error);
      return '';
    }
  }
  try {
    const locale = (await fs.readDir(fs.pathJoin(dir, 'Data'))).find((name) => PAGE_LOCALES.includes(name));
    if (!locale) return '';
    const fromFile = realmlistFileValue(await readIfExists(fs, fs.pathJoin(dir, 'Data', locale, 'realmlist.wtf')));
    const fromConfig = version === 'mop' ? configRealmlistValue(await readIfExists(fs, configPath)) : '';
    return fromFile || fromConfig;
  } catch (error) {
    console.error('Error detecting realmlist on ServerPage:', error);
    return '';
  }
}

export async function reportServerRealmlist(
  fs: RealmlistFiles,
  report: (exePath: string, realmlist: string) => Promise<unknown>,
  server: ServerRecord,
): Promise<void> {
  const value = await detectServerRealmlist(fs, server);
  if (!value || !server.s_path) return;
  try {
    await report(server.s_path, value);
  } catch (error) {
    console.error('Error reporting realmlist:', error);
  }
}
