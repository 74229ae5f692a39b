// Turning what an archive unpacked into AddOns into the catalogue's folders: renames, flattening,
// the double-folder check and the removal of leftovers. Every name is checked before it is joined.
import { pathJoin } from '../../bridge/paths';
import { isValidFolderName } from '../folderName';
import type { StagedReplace } from './StagedReplace';
import { codedError, type InstallFiles } from './types';

export type FolderList = ReadonlyArray<readonly [string, string]>;

const lowerToc = (name: string) => name.toLowerCase().endsWith('.toc');

async function tocNames(files: InstallFiles, folderPath: string): Promise<string[]> {
  const { files: names } = await files.readDirAndFiles(folderPath);
  return names.filter(lowerToc).map((n) => n.slice(0, -4));
}

const byLengthThenText = (a: string, b: string) => b.length - a.length || (a < b ? -1 : a > b ? 1 : 0);
const isVariantOf = (name: string, base: string) => name === base || name.startsWith(`${base}-`) || name.startsWith(`${base}_`);

export async function canonicalFolderName(
  files: InstallFiles,
  folderPath: string,
  extractedName: string,
  main: string,
  folderList: FolderList,
): Promise<string> {
  try {
    const tocs = (await tocNames(files, folderPath)).filter(isValidFolderName);
    if (tocs.length === 0 || (main && tocs.includes(main))) return main;
    const listed = folderList.map(([name]) => name).find((name) => tocs.includes(name));
    if (listed) return listed;
    if (tocs.includes(extractedName)) return extractedName;
    const prefixes = tocs.filter((t) => isVariantOf(extractedName, t)).sort(byLengthThenText);
    if (prefixes.length > 0) return prefixes[0]!;
    return [...tocs].sort(byLengthThenText)[0]!;
  } catch (error) {
    console.warn('[Kestrova] Failed to resolve canonical folder name for', extractedName, error);
    return main;
  }
}

export async function hasMultipleSubfolders(files: InstallFiles, folderPath: string, folderList: FolderList): Promise<boolean> {
  const { files: names, directories } = await files.readDirAndFiles(folderPath);
  const listed = new Set(folderList.map(([name]) => name));
  const count = directories.filter((d) => listed.has(d)).length;
  return count >= 2 || (count === 1 && (directories.length > 1 || names.length > 0));
}

export interface PlacementContext {
  files: InstallFiles;
  addonsDir: string;
  replace: StagedReplace;
  // Entries this attempt created; anything else an operation would overwrite is moved aside first.
  placed: Set<string>;
}

// Before a copy replaces an AddOns folder that this attempt did not create, the old one goes aside.
async function protectTarget(ctx: PlacementContext, name: string): Promise<void> {
  if (!ctx.placed.has(name)) await ctx.replace.stage([name]);
  ctx.placed.add(name);
}

export async function flattenSingleExtractedFolder(ctx: PlacementContext, source: string, destination: string, folderList: FolderList | null): Promise<void> {
  const { files } = ctx;
  const listing = await files.readDirAndFiles(source);
  const intoAddOns = destination === ctx.addonsDir;
  if (folderList) {
    const listed = new Set(folderList.map(([name]) => name));
    for (const dir of listing.directories.filter((d) => listed.has(d) && isValidFolderName(d))) {
      if (intoAddOns) await protectTarget(ctx, dir);
      await files.copyFolder(pathJoin(source, dir), pathJoin(destination, dir));
      await files.deleteFolder(pathJoin(source, dir));
    }
  } else {
    for (const file of listing.files.filter(isValidFolderName)) {
      await files.overwriteFile(pathJoin(destination, file), await files.readBinaryFile(pathJoin(source, file)));
      await files.deleteFolder(pathJoin(source, file));
    }
    for (const dir of listing.directories.filter(isValidFolderName)) {
      if (intoAddOns) await protectTarget(ctx, dir);
      await files.copyFolder(pathJoin(source, dir), pathJoin(destination, dir));
      await files.deleteFolder(pathJoin(source, dir));
    }
  }
  await files.deleteFolder(source);
}

export async function renameAddonFolder(ctx: PlacementContext, from: string, to: string): Promise<string> {
  if (!from || !to || from === to) return pathJoin(ctx.addonsDir, to || from);
  await protectTarget(ctx, to);
  await ctx.files.copyFolder(pathJoin(ctx.addonsDir, from), pathJoin(ctx.addonsDir, to));
  await ctx.files.deleteFolder(pathJoin(ctx.addonsDir, from));
  ctx.placed.delete(from);
  console.log('[Kestrova] Renaming addon folder', from, '->', to);
  return pathJoin(ctx.addonsDir, to);
}

// AddOns/Foo/Foo/Foo.toc becomes AddOns/Foo/Foo.toc.
export async function doubleFolderCheck(ctx: PlacementContext, folderPath: string, name: string): Promise<void> {
  try {
    const { directories } = await ctx.files.readDirAndFiles(folderPath);
    if (directories.length === 1 && directories[0] === name) {
      console.log('[Kestrova] Flattening double folder', name);
      await flattenSingleExtractedFolder(ctx, pathJoin(folderPath, name), folderPath, null);
    }
  } catch (error) {
    console.warn('[Kestrova] Double-folder check failed:', error);
  }
}

export interface PlaceArgs {
  mainFolder: string;
  folderList: FolderList;
  before: ReadonlySet<string>;
  beforeFiles: ReadonlySet<string>;
  // AddOns as the extraction left it, when the caller listed it already.
  after?: { directories: string[]; files: string[] } | null;
}

// Steps after extraction; answers the final main folder name.
export async function placeExtracted(ctx: PlacementContext, args: PlaceArgs): Promise<string> {
  const { files, addonsDir } = ctx;
  const { folderList } = args;
  let mainFolder = args.mainFolder;
  const after = args.after ?? (await files.readDirAndFiles(addonsDir));
  const newItems = after.directories.filter((name) => !args.before.has(name) && isValidFolderName(name));
  const newFiles = after.files.filter((name) => !args.beforeFiles.has(name) && isValidFolderName(name));
  const listed = new Set(folderList.map(([name]) => name));

  // A file directly in AddOns is never part of an addon, whichever shape the folders took.
  for (const name of newFiles) {
    console.log('[Kestrova] Removing non-addon item from AddOns:', name);
    await files.deleteFolder(pathJoin(addonsDir, name));
    ctx.placed.delete(name);
  }

  if (newItems.length === 1) {
    const x = newItems[0]!;
    if (await hasMultipleSubfolders(files, pathJoin(addonsDir, x), folderList)) {
      await flattenSingleExtractedFolder(ctx, pathJoin(addonsDir, x), addonsDir, folderList);
      ctx.placed.delete(x);
    } else {
      mainFolder = await canonicalFolderName(files, pathJoin(addonsDir, x), x, mainFolder, folderList);
      const mainPath = await renameAddonFolder(ctx, x, mainFolder);
      await doubleFolderCheck(ctx, mainPath, mainFolder);
      await moveAsideVersionedLeftovers(ctx, mainFolder);
    }
  } else if (newItems.length === 0) {
    const candidates = after.directories.filter((name) => isValidFolderName(name) && isVariantOf(name, mainFolder));
    for (const f of candidates) {
      const tocs = await tocNames(files, pathJoin(addonsDir, f)).catch(() => [] as string[]);
      if (tocs.length === 0) continue;
      if (tocs.includes(mainFolder) || tocs.some((t) => listed.has(t)) || tocs.some((t) => isVariantOf(f, t))) {
        mainFolder = await canonicalFolderName(files, pathJoin(addonsDir, f), f, mainFolder, folderList);
        const mainPath = await renameAddonFolder(ctx, f, mainFolder);
        await doubleFolderCheck(ctx, mainPath, mainFolder);
        break;
      }
    }
  } else {
    for (const name of newItems.filter((n) => !listed.has(n))) {
      console.log('[Kestrova] Removing non-addon item from AddOns:', name);
      await files.deleteFolder(pathJoin(addonsDir, name));
      ctx.placed.delete(name);
    }
  }
  return mainFolder;
}

export const NO_ADDON_IN_ARCHIVE = 'NO_ADDON_IN_ARCHIVE';

// Whether the main folder is one the game loads: it holds a .toc named after itself (the game finds
// it in any case, as the folder scan does). A .toc in another placed folder does not make up for it.
export async function mainFolderHoldsItsToc(ctx: PlacementContext, mainFolder: string): Promise<boolean> {
  try {
    const wanted = mainFolder.toLowerCase();
    return (await tocNames(ctx.files, pathJoin(ctx.addonsDir, mainFolder))).some((name) => name.toLowerCase() === wanted);
  } catch {
    return false;
  }
}

// An archive holding only Foo_Options of Foo names its .toc folder after a secondary folder of the
// list: that is not the addon, and placing it would replace Foo by its options.
function isAnotherListedFolder(args: PlaceArgs, mainFolder: string): boolean {
  return mainFolder !== args.mainFolder && args.folderList.some(([name]) => name === mainFolder);
}

// Placement and its checks as every install runs them, after extracting into AddOns: the folders
// take the catalogue's names, stray and repository files go, and an archive whose main folder the
// game would not load fails (the caller's rollback then brings the old version back). Answers the
// final main folder name.
export async function placeAndCheck(ctx: PlacementContext, args: PlaceArgs, tr: (key: string, english: string) => string): Promise<string> {
  const mainFolder = await placeExtracted(ctx, args);
  if (!isValidFolderName(mainFolder)) throw codedError('Invalid main folder name.', 'INVALID_PATH');
  if (!(await mainFolderHoldsItsToc(ctx, mainFolder)) || isAnotherListedFolder(args, mainFolder)) throw codedError(tr('toasts.archiveHoldsNoAddon', 'The downloaded archive holds no addon: none of its folders has a .toc file.'), NO_ADDON_IN_ARCHIVE);
  await removeRepositoryFiles(ctx.files, ctx.addonsDir);
  return mainFolder;
}

// Older copies such as Foo-1.2 that hold Foo.toc; moved aside now, purged with the install.
async function moveAsideVersionedLeftovers(ctx: PlacementContext, mainFolder: string): Promise<void> {
  const { directories } = await ctx.files.readDirAndFiles(ctx.addonsDir);
  const leftovers: string[] = [];
  for (const name of directories) {
    if (name === mainFolder || !isValidFolderName(name) || !(name.startsWith(`${mainFolder}-`) || name.startsWith(`${mainFolder}_`))) continue;
    try {
      const { files } = await ctx.files.readDirAndFiles(pathJoin(ctx.addonsDir, name));
      if (files.includes(`${mainFolder}.toc`)) leftovers.push(name);
    } catch (error) {
      console.warn('[Kestrova] Could not inspect', name, error);
    }
  }
  if (leftovers.length === 0) return;
  console.log('[Kestrova] Removing leftover versioned addon folder:', leftovers.join(', '));
  try {
    await ctx.replace.stage(leftovers.filter((n) => !ctx.placed.has(n)));
  } catch (error) {
    console.warn('[Kestrova] Could not remove leftover versioned folders:', error);
  }
}

export const REPOSITORY_FILES = ['README.md', 'readme.md', 'README.MD', 'LICENSE', 'LICENSE.md', '.gitignore', '.gitattributes', '.github'];

export async function removeRepositoryFiles(files: InstallFiles, addonsDir: string): Promise<void> {
  const targets = REPOSITORY_FILES.map((name) => pathJoin(addonsDir, name));
  const exists = await Promise.all(targets.map((target) => files.fileExists(target)));
  for (const [i, target] of targets.entries()) if (exists[i]) await files.deleteFolder(target);
}
