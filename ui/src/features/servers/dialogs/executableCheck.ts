// Runs the checks of a chosen game executable through the façade and classifies the answer.
import { nativeBridge } from '../../../bridge/facade';
import { classifyExecutable, type ClientType, type ExecutableCheck } from '../game/expansions';
import type { GameFiles } from '../game/realmlistFiles';

export async function checkExecutable(
  exePath: string,
  expansion: string,
  clientType: ClientType,
  dialog: 'addServer' | 'editServer',
): Promise<ExecutableCheck> {
  const gameDir = nativeBridge.pathDirname(exePath);
  const hasAddons = expansion ? await nativeBridge.checkAddonsFolder(gameDir) : false;
  const version = hasAddons ? await nativeBridge.checkWowVersion(exePath) : null;
  return classifyExecutable(expansion, clientType, hasAddons, typeof version === 'string' ? version : null, dialog);
}

export const gameFiles = (): GameFiles => ({
  pathJoin: (...parts) => nativeBridge.pathJoin(...parts),
  fileExists: (p) => nativeBridge.fileExists(p),
  readFile: (p) => nativeBridge.readFile(p),
  readDir: (p) => nativeBridge.readDir(p),
  overwriteFile: (p, c) => nativeBridge.overwriteFile(p, c),
});

export const MAX_LOGO_BYTES = 2 * 1024 * 1024;
export const LOGO_ACCEPT = '.jpg,.jpeg,.png,.webp,image/jpeg,image/png,image/webp';

export function logoProblem(file: File): 'tooLarge' | 'badType' | null {
  if (file.size > MAX_LOGO_BYTES) return 'tooLarge';
  return /\.(jpe?g|png|webp)$/i.test(file.name) ? null : 'badType';
}

// `filterName` is the dialog's name for the .exe filter, in the user's language.
export async function chooseExecutable(filterName: string): Promise<string | null> {
  const answer = (await nativeBridge.showOpenDialog({ properties: ['openFile'], filters: [{ name: filterName, extensions: ['exe'] }] })) as
    | { canceled?: boolean; filePaths?: string[] }
    | string
    | string[]
    | null;
  if (!answer) return null;
  if (typeof answer === 'string') return answer;
  if (Array.isArray(answer)) return answer[0] ?? null;
  return answer.canceled ? null : (answer.filePaths?.[0] ?? null);
}
