// The only reader and writer of an account's servers.json and its logo files. Every change of one
// account runs on that account's promise chain.
import { v4 as uuidv4 } from 'uuid';
import { base64ToBytes, bytesToBase64 } from '../../../bridge/base64';
import { isSuccessStatus, jsonBody, type HttpSend } from '../../account/backendHttp';
import {
  DEFAULT_IMAGE,
  accountFolderName,
  extensionForMime,
  isValidLogoFileName,
  isValidServerId,
  mergeImportedServers,
  mimeForExtension,
  normalizeServerRecord,
  parseDataUrl,
  serializeServersFile,
  sortForDisplay,
  validateServerId,
  type ServerRecord,
} from './serverRecord';
import { conformServerRecords, parseBoundedServersFile } from './serverRecordFields';

type StoreUser = { id?: unknown; isGuest?: unknown } | null | undefined;
type FileState = { imported: boolean; tombstones: string[]; servers: ServerRecord[] };
export type LogoFile = Blob & { name?: string };

export interface ServersStoreDeps {
  getUserDataPath(): string;
  createFolder(path: string): Promise<unknown>;
  fileExists(path: string): Promise<boolean>;
  readFile(path: string): Promise<string>;
  readBinaryFile(path: string): Promise<Uint8Array>;
  overwriteFile(path: string, content: string | Blob | Uint8Array): Promise<unknown>;
  readDirAndFiles(path: string): Promise<{ files: string[]; directories: string[] }>;
  deleteFile(path: string): Promise<unknown>;
  copyFile(sourcePath: string, destinationPath: string): Promise<unknown>;
  pathJoin(...parts: string[]): string;
  retrieveToken(): Promise<unknown>;
  retrieveGuestSession(): Promise<unknown>;
  storeGuestSession(data: unknown): Promise<unknown>;
  getBackendUrl(): Promise<string>;
  http: HttpSend;
  now?(): number;
  newId?(): string;
  // Told where an unreadable servers.json was kept before an empty list replaced it.
  onSetAside?(backupPath: string): void;
}

export function createServersStore(deps: ServersStoreDeps) {
  const chains = new Map<string, Promise<unknown>>();
  const now = deps.now ?? Date.now;
  const newId = deps.newId ?? uuidv4;

  function withAccountChain<T>(user: StoreUser, operation: () => Promise<T>): Promise<T> {
    const key = accountFolderName(user);
    const previous = chains.get(key) ?? Promise.resolve();
    const next = previous.then(operation, operation);
    chains.set(key, next.catch(() => undefined));
    return next;
  }

  function accountDir(user: StoreUser): string {
    const root = deps.getUserDataPath();
    if (!root) throw new Error('Kestrova data folder is not available.');
    return deps.pathJoin(root, 'servers', accountFolderName(user));
  }
  const serversPath = (user: StoreUser) => deps.pathJoin(accountDir(user), 'servers.json');
  const logosDir = (user: StoreUser) => deps.pathJoin(accountDir(user), 'logos');

  async function readServersFile(user: StoreUser): Promise<FileState> {
    const dir = accountDir(user);
    await deps.createFolder(dir);
    const path = serversPath(user);
    if (!(await deps.fileExists(path))) return { imported: false, tombstones: [], servers: [] };
    const backup = deps.pathJoin(dir, `servers.broken-${now()}.json`);
    let text: string;
    try {
      text = await deps.readFile(path);
    } catch (error) {
      // Too large to read: kept aside whole like a broken file. Any other failure is left alone
      // and the operation fails.
      if (!isFileTooLarge(error)) throw error;
      console.error('[Kestrova] servers.json is too large to read. Keeping a backup.', error);
      await deps.copyFile(path, backup);
      return startFresh(user, backup);
    }
    try {
      return parseBoundedServersFile(text);
    } catch (error) {
      console.error('[Kestrova] Could not read servers.json. Keeping a backup.', error);
      // Without a backup the broken file stays as it is.
      await deps.overwriteFile(backup, text);
      return startFresh(user, backup);
    }
  }

  // Replaces a file kept aside at `backup` by an empty one, and says where it went: without that
  // the user would only see every server gone.
  async function startFresh(user: StoreUser, backup: string): Promise<FileState> {
    const fresh: FileState = { imported: false, tombstones: [], servers: [] };
    await writeServersFile(user, fresh);
    deps.onSetAside?.(backup);
    return fresh;
  }

  async function writeServersFile(user: StoreUser, file: FileState): Promise<void> {
    await deps.createFolder(accountDir(user));
    await deps.overwriteFile(serversPath(user), serializeServersFile(file));
  }

  async function deleteServerLogos(user: StoreUser, serverId: unknown, keep = ''): Promise<void> {
    if (!isValidServerId(serverId)) return;
    const dir = logosDir(user);
    await deps.createFolder(dir);
    const { files } = await deps.readDirAndFiles(dir);
    const prefix = `${serverId.toLowerCase()}.`;
    const doomed = files.filter(
      (name) => name.toLowerCase().startsWith(prefix) && name.toLowerCase() !== keep.toLowerCase() && isValidLogoFileName(name, serverId),
    );
    await Promise.all(doomed.map((name) => deps.deleteFile(deps.pathJoin(dir, name))));
  }

  async function writeServerLogo(user: StoreUser, serverId: string, bytes: Blob | Uint8Array, extension: string): Promise<string> {
    validateServerId(serverId);
    const name = `${serverId}.${extension}`;
    const dir = logosDir(user);
    await deps.createFolder(dir);
    await deps.overwriteFile(deps.pathJoin(dir, name), bytes);
    await deleteServerLogos(user, serverId, name);
    return name;
  }

  function logoExtension(file: LogoFile): string {
    const fromMime = file.type ? extensionForMime(file.type) : undefined;
    if (fromMime) return fromMime;
    const ext = /\.([^.]+)$/.exec(file.name ?? '')?.[1] ?? '';
    const mime = mimeForExtension(ext);
    if (!mime) throw new Error('Unsupported image type');
    return extensionForMime(mime)!;
  }

  async function writeChosenLogo(user: StoreUser, serverId: string, file: LogoFile): Promise<string> {
    return writeServerLogo(user, serverId, file, logoExtension(file));
  }

  // Ids from files, profiles and guest sessions must pass the id rule before they name a path.
  function withValidId(record: ServerRecord): { record: ServerRecord; changed: boolean } {
    if (isValidServerId(record.s_id)) return { record, changed: false };
    return { record: { ...record, s_id: newId() }, changed: true };
  }

  async function migrateDataUrlLogos(user: StoreUser, records: ServerRecord[]): Promise<{ records: ServerRecord[]; changed: boolean }> {
    let changed = false;
    const out: ServerRecord[] = [];
    for (const original of records) {
      const fixed = withValidId({ ...original });
      let record = fixed.record;
      changed ||= fixed.changed;
      if (typeof record.s_image === 'string' && record.s_image.startsWith('data:')) {
        const parsed = parseDataUrl(record.s_image);
        if (parsed) {
          try {
            const name = await writeServerLogo(user, record.s_id!, base64ToBytes(parsed.base64), extensionForMime(parsed.mime)!);
            record = { ...record, s_logo_file: name, s_image: '' };
            changed = true;
          } catch (error) {
            console.error('[Kestrova] Could not move a stored logo onto disk.', error);
          }
        }
      }
      const normalized = normalizeServerRecord(record);
      if (normalized.s_image !== record.s_image || normalized.s_logo_file !== record.s_logo_file) changed = true;
      out.push(normalized);
    }
    return { records: out, changed };
  }

  async function fetchProfileServers(user: StoreUser): Promise<ServerRecord[]> {
    const token = (await deps.retrieveToken()) as { success?: boolean; token?: string } | null;
    if (!token?.success || !token.token || user?.id === undefined || user.id === null || user.id === '') throw new Error('Not signed in');
    const base = await deps.getBackendUrl();
    const answer = await deps.http({
      method: 'GET',
      url: `${base}/wp-json/wp/v2/users/${String(user.id)}`,
      headers: { Authorization: `Bearer ${token.token}` },
    });
    if (!isSuccessStatus(answer.status)) throw new Error(`Could not read saved servers (${answer.status})`);
    const meta = jsonBody(answer.data)?.meta;
    let raw: unknown = typeof meta === 'object' && meta !== null ? (meta as Record<string, unknown>).user_servers : undefined;
    if (typeof raw === 'string') {
      try {
        raw = JSON.parse(raw);
      } catch {
        raw = [];
      }
    }
    const list = Array.isArray(raw) ? raw : typeof raw === 'object' && raw !== null ? Object.values(raw) : [];
    return conformServerRecords(list)
      .map((r) => normalizeServerRecord({ ...r, s_logo_file: '', s_image: DEFAULT_IMAGE }));
  }

  async function loadServersFile(user: StoreUser): Promise<FileState> {
    const read = await readServersFile(user);
    const migrated = await migrateDataUrlLogos(user, read.servers);
    const file: FileState = { ...read, servers: migrated.records };
    if (file.imported) {
      if (migrated.changed) await writeServersFile(user, file);
      return file;
    }
    const guest = accountFolderName(user) === 'guest';
    try {
      let incoming: ServerRecord[];
      let guestData: Record<string, unknown> | null = null;
      if (guest) {
        const session = (await deps.retrieveGuestSession()) as { success?: boolean; guestData?: unknown } | null;
        guestData = session?.success && typeof session.guestData === 'object' && session.guestData !== null ? (session.guestData as Record<string, unknown>) : null;
        const servers = Array.isArray(guestData?.servers) ? (guestData.servers as ServerRecord[]) : [];
        incoming = (await migrateDataUrlLogos(user, conformServerRecords(servers))).records;
      } else {
        incoming = (await fetchProfileServers(user)).map((r) => withValidId(r).record);
      }
      const imported: FileState = { imported: true, tombstones: [], servers: mergeImportedServers(file.servers, incoming, file.tombstones) };
      await writeServersFile(user, imported);
      if (guestData && 'servers' in guestData) {
        const { servers: _dropped, ...rest } = guestData;
        await deps.storeGuestSession(rest);
      }
      return imported;
    } catch (error) {
      console.warn(
        guest ? '[Kestrova] Guest server import will retry on next launch.' : '[Kestrova] Server import will retry when the account is reachable.',
        error,
      );
      if (migrated.changed) await writeServersFile(user, file);
      return file;
    }
  }

  async function toDisplay(user: StoreUser, record: ServerRecord): Promise<ServerRecord> {
    const normalized = normalizeServerRecord(record);
    if (!normalized.s_logo_file) return { ...normalized, s_image: normalized.s_image || DEFAULT_IMAGE };
    const path = deps.pathJoin(logosDir(user), normalized.s_logo_file);
    if (!(await deps.fileExists(path))) return { ...normalized, s_logo_file: '', s_image: DEFAULT_IMAGE };
    const ext = normalized.s_logo_file.slice(normalized.s_logo_file.lastIndexOf('.') + 1);
    const mime = mimeForExtension(ext) ?? 'image/jpeg';
    return { ...normalized, s_image: `data:${mime};base64,${bytesToBase64(await deps.readBinaryFile(path))}` };
  }

  async function displayList(user: StoreUser, records: ServerRecord[]): Promise<ServerRecord[]> {
    const out: ServerRecord[] = [];
    for (const record of sortForDisplay(records)) out.push(await toDisplay(user, record));
    return out;
  }

  const storedImage = (logoName: string) => (logoName ? '' : DEFAULT_IMAGE);

  return {
    loadServers: (user: StoreUser) =>
      withAccountChain(user, async () => displayList(user, (await loadServersFile(user)).servers)),

    addServer: (user: StoreUser, record: ServerRecord, logoFile?: LogoFile | null) =>
      withAccountChain(user, async () => {
        const file = await loadServersFile(user);
        const id = validateServerId(record.s_id);
        const logoName = logoFile ? await writeChosenLogo(user, id, logoFile) : '';
        const stored = normalizeServerRecord({ ...record, s_id: id, s_logo_file: logoName, s_image: storedImage(logoName) });
        file.servers = [...file.servers, stored];
        await writeServersFile(user, file);
        const servers = await displayList(user, file.servers);
        const index = file.servers.findIndex((s) => s.s_id === id);
        const server = servers.find((s) => s.s_id === id) ?? servers[servers.length - 1]!;
        return { servers, index, server };
      }),

    updateServer: (user: StoreUser, changed: ServerRecord, options: { logoFile?: LogoFile | null; removeLogo?: boolean } = {}) =>
      withAccountChain(user, async () => {
        const file = await loadServersFile(user);
        const id = validateServerId(changed.s_id);
        const at = file.servers.findIndex((s) => s.s_id === id);
        if (at < 0) throw new Error('Server not found');
        const old = file.servers[at]!;
        let logoName = typeof old.s_logo_file === 'string' ? old.s_logo_file : '';
        if (options.removeLogo) {
          await deleteServerLogos(user, id);
          logoName = '';
        } else if (options.logoFile) {
          logoName = await writeChosenLogo(user, id, options.logoFile);
        }
        const next = normalizeServerRecord({ ...old, ...changed, s_id: id, s_logo_file: logoName, s_image: storedImage(logoName) });
        file.servers = file.servers.map((s, i) => (i === at ? next : s));
        await writeServersFile(user, file);
        return toDisplay(user, next);
      }),

    deleteServer: (user: StoreUser, serverId: unknown) =>
      withAccountChain(user, async () => {
        const file = await loadServersFile(user);
        const id = validateServerId(serverId);
        await deleteServerLogos(user, id);
        file.servers = file.servers.filter((s) => s.s_id !== id);
        if (!file.imported) file.tombstones = [...file.tombstones, id];
        await writeServersFile(user, file);
        return displayList(user, file.servers);
      }),

    replaceServers: (user: StoreUser, list: ServerRecord[]) =>
      withAccountChain(user, async () => {
        const file = await loadServersFile(user);
        const kept = new Set(list.map((s) => s.s_id));
        for (const old of file.servers) {
          if (kept.has(old.s_id)) continue;
          await deleteServerLogos(user, old.s_id);
          if (!file.imported && typeof old.s_id === 'string' && old.s_id) file.tombstones = [...file.tombstones, old.s_id];
        }
        // Display records carry their logo as a data URL; the stored form points at the file again.
        file.servers = list.map((s) => normalizeServerRecord(withValidId(s).record));
        await writeServersFile(user, file);
        return displayList(user, file.servers);
      }),
  };
}

export type ServersStore = ReturnType<typeof createServersStore>;

function isFileTooLarge(error: unknown): boolean {
  const message = error instanceof Error ? error.message : (error as { message?: unknown } | null)?.message;
  return message === 'File too large';
}
