// Native file commands over a real temporary folder, for engine tests that must prove what lands
// on disk. Archives are a stand-in format: "PK\x03\x04" + JSON list of [name, content] entries,
// where content null is a folder entry and {fail: text} breaks the extraction at that point (a
// damaged entry half-way through the archive).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import type { FakeHandler } from './fakeShell';

export type ArchiveEntry = [name: string, content: string | null | { fail: string }];

const MAGIC = 'PK\x03\x04';
const HIDDEN_PREFIXES = ['.__kestrova_trash__', '.__kestrova_writetest_'];
const RESERVED = ['.kestrova-undo', '.kestrova-classic', '.kestrova-mods'];

export function archiveBytes(entries: ArchiveEntry[]): Uint8Array {
  return new TextEncoder().encode(MAGIC + JSON.stringify(entries));
}

// A tree of text files; names ending "/" are empty folders.
export function archiveOf(tree: Record<string, string>, extra: ArchiveEntry[] = []): Uint8Array {
  return archiveBytes([...Object.entries(tree).map(([name, content]): ArchiveEntry => [name, name.endsWith('/') ? null : content]), ...extra]);
}

function commandError(code: string, message: string): { code: string; message: string } {
  return { code, message };
}

function ioError(error: unknown): { code: string; message: string } {
  const e = error as NodeJS.ErrnoException;
  if (e.code === 'ENOENT') return commandError('NOT_FOUND', e.message);
  return commandError('IO_ERROR', e.message ?? String(error));
}

function hidden(name: string): boolean {
  return HIDDEN_PREFIXES.some((p) => name.startsWith(p)) || RESERVED.includes(name.toLowerCase());
}

function validFolderName(name: string): boolean {
  return name !== '' && !name.startsWith('.') && !name.includes('\0') && !name.includes('..') && !/[/\\]/.test(name);
}

function inside(p: string, base: string): boolean {
  const rel = path.relative(base, p);
  return rel === '' || (!rel.startsWith('..') && !path.isAbsolute(rel));
}

export interface FsShell {
  root: string;
  dataDir: string;
  gameDir: string;
  addonsDir: string;
  handlers: Record<string, FakeHandler>;
  // Paths of files detect_locked_files reports (the game holding them open).
  locked: Set<string>;
  // github_download_zipball answers: "owner/repo@ref" → archive bytes.
  zipballs: Map<string, Uint8Array>;
  // download_zip_from_url answers: URL → body bytes (a missing URL answers 404).
  downloads: Map<string, Uint8Array>;
  // A command name → the error it throws on its next call(s) matching the predicate.
  failures: Array<{ cmd: string; when: (args: Record<string, unknown>) => boolean; error: unknown }>;
  write(rel: string, content: string): void;
  tree(dir?: string): Record<string, string>;
  cleanup(): void;
}

// Every file and folder below dir: relative path → content ("<dir>" for folders).
export function snapshot(dir: string): Record<string, string> {
  const out: Record<string, string> = {};
  const walk = (d: string, prefix: string) => {
    if (!fs.existsSync(d)) return;
    for (const name of fs.readdirSync(d).sort()) {
      const full = path.join(d, name);
      const rel = prefix ? `${prefix}/${name}` : name;
      if (fs.statSync(full).isDirectory()) {
        out[`${rel}/`] = '<dir>';
        walk(full, rel);
      } else out[rel] = fs.readFileSync(full, 'utf8');
    }
  };
  walk(dir, '');
  return out;
}

const PLACING = '.placing';
const KEPT_ASIDE = '.kept-aside';
const KEPT_ASIDE_MS = 7 * 24 * 60 * 60 * 1000;

export function createFsShell(): FsShell {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrova-engine-'));
  const dataDir = path.join(root, 'data');
  const gameDir = path.join(root, 'wow');
  const addonsDir = path.join(gameDir, 'Interface', 'AddOns');
  fs.mkdirSync(dataDir, { recursive: true });
  fs.mkdirSync(addonsDir, { recursive: true });
  const locked = new Set<string>();
  const zipballs = new Map<string, Uint8Array>();
  const downloads = new Map<string, Uint8Array>();
  const failures: FsShell['failures'] = [];

  const guard = (p: unknown): string => {
    if (typeof p !== 'string' || !path.isAbsolute(p) || p.split(/[/\\]/).includes('..') || !inside(p, root)) {
      throw commandError('INVALID_PATH', `Path is outside the allowed folders: ${String(p)}`);
    }
    return p;
  };
  const isDir = (p: string) => fs.existsSync(p) && fs.statSync(p).isDirectory();
  const listing = (dir: string) => {
    if (!isDir(dir)) return { files: [] as string[], directories: [] as string[] };
    const files: string[] = [];
    const directories: string[] = [];
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      if (hidden(entry.name)) continue;
      if (entry.isDirectory()) directories.push(entry.name);
      else if (entry.isFile()) files.push(entry.name);
    }
    return { files: files.sort(), directories: directories.sort() };
  };
  const remove = (p: string) => fs.rmSync(p, { recursive: true, force: true });
  // As the native copy: an existing destination goes only once the copy beside it is whole.
  const copy = (from: string, to: string) => {
    if (!fs.existsSync(from)) throw commandError('NOT_FOUND', `Source path does not exist: ${from}`);
    if (path.resolve(from) === path.resolve(to)) return;
    if (!fs.existsSync(to)) return fs.cpSync(from, to, { recursive: true });
    const fresh = path.join(path.dirname(to), `.__kestrova_trash__tmp_${Date.now()}_${path.basename(to)}`);
    try {
      fs.cpSync(from, fresh, { recursive: true });
    } catch (error) {
      remove(fresh);
      throw error;
    }
    remove(to);
    fs.renameSync(fresh, to);
  };
  const undoRoot = (addons: string) => path.join(path.dirname(addons), '.kestrova-undo');
  const keepAside = (batch: string) => {
    if (fs.existsSync(path.join(batch, PLACING))) fs.renameSync(path.join(batch, PLACING), path.join(batch, KEPT_ASIDE));
  };
  // Whatever the listing did not hold, or the batch holds an old copy of, goes; then the old folders go back.
  const rollBackPlacement = (dir: string, batch: string) => {
    const before = new Set(JSON.parse(fs.readFileSync(path.join(batch, PLACING), 'utf8')) as string[]);
    const old = fs.readdirSync(batch).filter((n) => validFolderName(n) && isDir(path.join(batch, n)));
    for (const name of fs.readdirSync(dir)) if (!before.has(name) || old.includes(name)) remove(path.join(dir, name));
    for (const name of old) fs.renameSync(path.join(batch, name), path.join(dir, name));
    remove(batch);
  };
  const tocVersion = (file: string): string | null => {
    const line = fs.readFileSync(file, 'utf8').split(/\r?\n/).find((l) => l.startsWith('## Version:'));
    const value = line?.slice(line.indexOf(':') + 1).trim();
    return value ? value : null;
  };
  const extract = (zip: string, target: string) => {
    if (!fs.existsSync(zip) || !fs.statSync(zip).isFile()) throw commandError('ENOENT', `ZIP archive not found: ${zip}`);
    const text = fs.readFileSync(zip, 'utf8');
    if (!text.startsWith(MAGIC)) throw commandError('IO_ERROR', 'invalid Zip archive: Could not find central directory end');
    let entries: ArchiveEntry[];
    try {
      entries = JSON.parse(text.slice(MAGIC.length)) as ArchiveEntry[];
    } catch {
      throw commandError('IO_ERROR', 'invalid Zip archive: Could not find central directory end');
    }
    fs.mkdirSync(target, { recursive: true });
    for (const [name, content] of entries) {
      const out = path.join(target, name);
      if (name.split(/[/\\]/).includes('..') || path.isAbsolute(name) || !inside(out, target)) {
        throw commandError('ZIP_SLIP', 'Security Violation: Zip entry attempts path traversal outside AddOns folder.');
      }
      if (content === null) fs.mkdirSync(out, { recursive: true });
      else if (typeof content === 'object') throw commandError('IO_ERROR', content.fail);
      else {
        fs.mkdirSync(path.dirname(out), { recursive: true });
        fs.writeFileSync(out, content);
      }
    }
  };

  const raw: Record<string, FakeHandler> = {
    get_user_data_path: () => dataDir,
    get_app_info: () => ({ version: '2.0.7', platform: 'linux', name: 'Kestrova' }),
    write_dev_log: () => null,
    resolve_addons_dir: ({ directoryPath }) => path.join(guard(directoryPath), 'Interface', 'AddOns'),
    fs_exists: ({ filePath }) => fs.existsSync(guard(filePath)),
    fs_read_text: ({ filePath }) => fs.readFileSync(guard(filePath), 'utf8'),
    fs_read_base64: ({ filePath }) => fs.readFileSync(guard(filePath)).toString('base64'),
    fs_write: ({ filePath, contents, encoding, overwrite, createParents }) => {
      const p = guard(filePath);
      if (overwrite === false && fs.existsSync(p)) return null;
      // Without createParents a missing folder fails the write (ENOENT, answered as NOT_FOUND).
      if (createParents !== false) fs.mkdirSync(path.dirname(p), { recursive: true });
      fs.writeFileSync(p, encoding === 'base64' ? Buffer.from(String(contents), 'base64') : String(contents));
      return null;
    },
    fs_read_dir: ({ directoryPath }) => listing(guard(directoryPath)).directories,
    fs_read_dir_and_files: ({ directoryPath }) => listing(guard(directoryPath)),
    fs_create_dir: ({ directoryPath }) => {
      fs.mkdirSync(guard(directoryPath), { recursive: true });
      return null;
    },
    fs_delete: ({ targetPath }) => {
      const p = guard(targetPath);
      if ([root, dataDir, gameDir, addonsDir, path.dirname(addonsDir)].includes(p)) {
        throw commandError('INVALID_PATH', 'Refusing to delete a protected folder.');
      }
      remove(p);
      return null;
    },
    fs_copy: ({ sourcePath, destinationPath }) => {
      copy(guard(sourcePath), guard(destinationPath));
      return null;
    },
    fs_mtime_ms: ({ filePath }) => {
      const p = guard(filePath);
      return fs.existsSync(p) ? fs.statSync(p).mtimeMs : null;
    },
    save_zip_file: ({ fileName, contents }) => {
      const name = path.basename(String(fileName)).trim();
      if (!name || name.includes('..')) throw commandError('INVALID_PATH', 'Invalid ZIP file name.');
      if (!name.toLowerCase().endsWith('.zip')) throw commandError('INVALID_PATH', 'Only .zip archives can be saved.');
      if (!/^[A-Za-z0-9._-]+$/.test(name)) throw commandError('INVALID_PATH', 'ZIP file name contains invalid characters.');
      const target = path.join(dataDir, name);
      fs.writeFileSync(target, Buffer.from(String(contents), 'base64'));
      return target;
    },
    extract_zip: ({ zipPath, extractPath }) => {
      extract(guard(zipPath), guard(extractPath));
      return null;
    },
    read_toc_version: ({ tocFilePath }) => tocVersion(guard(tocFilePath)),
    read_toc_title: ({ tocFilePath }) => {
      const line = fs.readFileSync(guard(tocFilePath), 'utf8').split(/\r?\n/).find((l) => l.startsWith('## Title:'));
      return line ? line.slice('## Title:'.length).trim() || null : null;
    },
    update_toc_version: ({ addonPath, version }) => {
      const dir = guard(addonPath);
      const toc = path.join(dir, `${path.basename(dir)}.toc`);
      const text = fs.readFileSync(toc, 'utf8');
      const line = text.split(/\r?\n/).find((l) => l.startsWith('## Version:'));
      fs.writeFileSync(toc, line !== undefined ? text.replace(line, `## Version: ${String(version)}`) : `${text}\r\n## Version: ${String(version)}`);
      return null;
    },
    detect_locked_files: ({ folderPath }) => {
      const dir = guard(folderPath);
      return listing(dir).files.filter((name) => locked.has(path.join(dir, name)));
    },
    fix_file_permissions: () => null,
    force_fix_permissions: () => null,
    stage_addon_folders_for_undo: ({ addonsDir: addons, folderNames, placement }) => {
      const dir = guard(addons);
      const names = [...new Set((folderNames as string[]).filter(validFolderName))].sort();
      if (names.length === 0) throw commandError('INVALID_FOLDERS', 'No valid addon folders to stage');
      const id = `${Date.now()}-${Math.random().toString(16).slice(2, 10).padEnd(8, '0')}`;
      const batch = path.join(undoRoot(dir), id);
      fs.mkdirSync(batch, { recursive: true });
      // As the native side: an install's batch holds the AddOns listing until its placement ends.
      if (placement === true) fs.writeFileSync(path.join(batch, PLACING), JSON.stringify(fs.readdirSync(dir)));
      const moved: string[] = [];
      for (const name of names) {
        if (!fs.existsSync(path.join(dir, name))) continue;
        fs.renameSync(path.join(dir, name), path.join(batch, name));
        moved.push(name);
      }
      if (moved.length === 0) {
        remove(batch);
        throw commandError('NOT_FOUND', 'No addon folders were found to delete');
      }
      return { undoId: id, folders: moved };
    },
    restore_staged_addon_folders: ({ addonsDir: addons, undoId }) => {
      const dir = guard(addons);
      const batch = path.join(undoRoot(dir), String(undoId));
      const restored: string[] = [];
      const skipped: string[] = [];
      if (!fs.existsSync(batch)) return { restored, skipped };
      for (const name of fs.readdirSync(batch).sort()) {
        if (!validFolderName(name) || !isDir(path.join(batch, name))) continue;
        if (fs.existsSync(path.join(dir, name))) skipped.push(name);
        else {
          fs.renameSync(path.join(batch, name), path.join(dir, name));
          restored.push(name);
        }
      }
      // What could not go back stays staged, an install's old version kept aside.
      if (skipped.length === 0) remove(batch);
      else keepAside(batch);
      return { restored, skipped };
    },
    mark_staged_placement: ({ addonsDir: addons, undoIds, outcome }) => {
      const rootDir = undoRoot(guard(addons));
      for (const id of undoIds as string[]) {
        const batch = path.join(rootDir, String(id));
        if (!fs.existsSync(batch)) continue;
        if (outcome === 'finished') remove(path.join(batch, PLACING));
        else keepAside(batch);
      }
      return null;
    },
    purge_staged_addon_folders: ({ addonsDir: addons, undoId }) => {
      remove(path.join(undoRoot(guard(addons)), String(undoId)));
      return null;
    },
    // Stale: not kept, or created more than 30 s ago (by the time in its name).
    purge_stale_addon_undo: ({ addonsDir: addons, keepIds }) => {
      const root = undoRoot(guard(addons));
      if (!fs.existsSync(root)) return null;
      const kept = Array.isArray(keepIds) ? keepIds.map(String) : [];
      const names = fs.readdirSync(root).filter((name) => fs.statSync(path.join(root, name)).isDirectory());
      // Unfinished placements nobody holds are rolled back first, newest first.
      for (const name of names.filter((n) => !kept.includes(n) && fs.existsSync(path.join(root, n, PLACING))).sort().reverse()) {
        rollBackPlacement(guard(addons), path.join(root, name));
      }
      for (const name of names) {
        const batch = path.join(root, name);
        if (!fs.existsSync(batch) || fs.existsSync(path.join(batch, PLACING))) continue;
        const age = Date.now() - Number(name.split('-')[0]);
        if (fs.existsSync(path.join(batch, KEPT_ASIDE))) {
          if (age > KEPT_ASIDE_MS) remove(batch);
        } else if (!kept.includes(name) || (Number.isFinite(age) && age > 30_000)) remove(batch);
      }
      return null;
    },
    download_zip_from_url: ({ url, fileName }) => {
      const name = path.basename(String(fileName)).trim();
      if (!name || name.includes('..')) throw commandError('INVALID_PATH', 'Invalid ZIP file name.');
      const bytes = downloads.get(String(url).trim());
      if (!bytes) throw commandError('IO_ERROR', 'Download failed: 404 Not Found');
      if (bytes[0] !== 0x50 || bytes[1] !== 0x4b) throw commandError('IO_ERROR', 'Download URL did not return a ZIP archive');
      const target = path.join(dataDir, name.replace(/[^A-Za-z0-9._-]/g, '_'));
      fs.writeFileSync(target, bytes);
      return target;
    },
    github_download_zipball: ({ owner, repo, gitRef }) => {
      const bytes = zipballs.get(`${String(owner)}/${String(repo)}@${String(gitRef)}`);
      if (!bytes) throw commandError('IO_ERROR', 'GitHub download failed: 404 Not Found');
      const target = path.join(dataDir, `github-${String(owner)}-${String(repo)}-${Date.now()}.zip`);
      fs.writeFileSync(target, bytes);
      return target;
    },
  };

  const handlers: Record<string, FakeHandler> = {};
  for (const [cmd, handler] of Object.entries(raw)) {
    handlers[cmd] = (args) => {
      const at = failures.findIndex((f) => f.cmd === cmd && f.when(args));
      if (at >= 0) {
        const [failure] = failures.splice(at, 1);
        throw failure!.error;
      }
      try {
        return handler(args);
      } catch (error) {
        if (typeof error === 'object' && error !== null && 'code' in error && typeof (error as { message?: unknown }).message === 'string' && !(error instanceof Error)) throw error;
        throw ioError(error);
      }
    };
  }

  return {
    root,
    dataDir,
    gameDir,
    addonsDir,
    handlers,
    locked,
    zipballs,
    downloads,
    failures,
    write(rel, content) {
      const p = path.join(addonsDir, rel);
      fs.mkdirSync(path.dirname(p), { recursive: true });
      fs.writeFileSync(p, content);
    },
    tree: (dir = addonsDir) => snapshot(dir),
    cleanup: () => remove(root),
  };
}

// A fresh shell behind a fresh bridge, for a test's beforeEach.
export async function startFsShellBridge(): Promise<FsShell> {
  const { initNativeBridge, resetNativeBridgeForTests } = await import('../bridge/facade');
  const { clearSubscribers } = await import('../bridge/relay');
  const { installFakeShell } = await import('./fakeShell');
  resetNativeBridgeForTests();
  clearSubscribers();
  const shell = createFsShell();
  installFakeShell(shell.handlers);
  await initNativeBridge();
  return shell;
}
