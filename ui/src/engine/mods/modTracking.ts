// Client-mod records: Data/.kestrova-mods/mod-{id}.json. A mod counts as installed only while its
// record and its patch both exist.
import type { NativeBridgeMembers } from '../../bridge/facade';
import { pathJoin } from '../../bridge/paths';
import { findMpqTarget, normalizeMpqLetter } from './mpqLetters';
import { asText } from '../records/conform';

export const MODS_TRACKING_FOLDER = '.kestrova-mods';

export type ModFiles = Pick<NativeBridgeMembers, 'fileExists' | 'readDirAndFiles' | 'readFile' | 'createHiddenFolder' | 'overwriteFile'>;

export interface ClientModTrackingRecord {
  id: number | string;
  title: string;
  mpq_letter: string;
  mpq_file: string;
  installed_date: string;
}

export interface InstalledMod {
  id: string;
  mpq_letter: string;
  mpq_file: string;
  installed_date: string | undefined;
  title: string | undefined;
  installed_via_kestrova: true;
}

export type InstalledMods = Record<string, InstalledMod>;

export function isValidModId(id: unknown): boolean {
  return /^\d+$/.test(String(id ?? ''));
}

export function modRecordPath(dataDir: string, id: unknown): string {
  if (!isValidModId(id)) throw new Error('Invalid mod id');
  return pathJoin(dataDir, MODS_TRACKING_FOLDER, `mod-${String(id)}.json`);
}

export async function writeModRecord(files: ModFiles, dataDir: string, record: ClientModTrackingRecord): Promise<void> {
  const path = modRecordPath(dataDir, record.id);
  await files.createHiddenFolder(pathJoin(dataDir, MODS_TRACKING_FOLDER));
  await files.overwriteFile(path, JSON.stringify(record, null, 2));
}

export async function checkInstalledMods(files: ModFiles, gameFolder: string | null | undefined): Promise<InstalledMods> {
  const out: InstalledMods = {};
  if (!gameFolder) return out;
  try {
    const dataDir = pathJoin(gameFolder, 'Data');
    if (!(await files.fileExists(dataDir))) return out;
    const folder = pathJoin(dataDir, MODS_TRACKING_FOLDER);
    if (!(await files.fileExists(folder))) {
      await files.createHiddenFolder(folder);
      return out;
    }
    const { files: names } = await files.readDirAndFiles(folder);
    for (const name of names) {
      const match = /^mod-(\d+)\.json$/.exec(name);
      if (!match) continue;
      try {
        const record = JSON.parse(await files.readFile(pathJoin(folder, name))) as Record<string, unknown>;
        const stored = record.mpq_letter ?? record.mpqLetter;
        const letter = normalizeMpqLetter(stored);
        if (!letter) continue;
        const target = await findMpqTarget(files, dataDir, letter);
        if (!target.exists) continue;
        out[match[1]!] = {
          id: match[1]!,
          mpq_letter: String(stored),
          mpq_file: target.fileName!,
          installed_date: asText(record.installed_date ?? record.installedDate),
          title: asText(record.title),
          installed_via_kestrova: true,
        };
      } catch (error) {
        console.error('Error processing mod tracking file:', name, error);
      }
    }
  } catch (error) {
    console.error('[Kestrova] Could not read installed client mods:', error);
    return {};
  }
  return out;
}
