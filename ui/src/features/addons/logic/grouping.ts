// The user's addon folders of one server: file name, reading older files, folder changes and the
// delayed save, which always writes the file the change was made for.
export const FOLDER_COLORS = ['#4371e0', '#28a745', '#dc3545', '#fd7e14', '#6f42c1', '#17a2b8', '#e83e8c', '#6c757d'] as const;
export const MAX_FOLDER_NAME = 15;
export const GROUPING_SAVE_DELAY_MS = 300;

export interface AddonFolder {
  id: string;
  name: string;
  color: string;
  addonIds: string[];
}

export interface GroupingData {
  folders: AddonFolder[];
  addons: Record<string, { folderIds: string[] }>;
}

export const emptyGrouping = (): GroupingData => ({ folders: [], addons: {} });

const safePart = (s: string) => s.replace(/[^A-Za-z0-9_-]/g, '_');

export function groupingFileName(expansion: string | null | undefined, serverId: string | null | undefined): string {
  return `addon-grouping-${safePart(expansion || 'unknown')}-${safePart(serverId || 'guest')}.json`;
}

export const cutName = (name: unknown) => String(name ?? '').trim().slice(0, MAX_FOLDER_NAME);

const distinctIds = (list: unknown): string[] => [...new Set((Array.isArray(list) ? list : []).filter((x) => typeof x === 'string' && x !== '') as string[])];

function rebuildAddonIds(folders: AddonFolder[], addons: GroupingData['addons']): AddonFolder[] {
  return folders.map((f) => ({ ...f, addonIds: Object.keys(addons).filter((id) => addons[id]!.folderIds.includes(f.id)) }));
}

// Older files kept one `folderId` per addon.
export function normalizeGrouping(raw: unknown): GroupingData {
  if (!raw || typeof raw !== 'object') return emptyGrouping();
  const r = raw as { folders?: unknown; addons?: unknown };
  const folders: AddonFolder[] = [];
  for (const f of Array.isArray(r.folders) ? r.folders : []) {
    if (!f || typeof f !== 'object' || typeof (f as AddonFolder).id !== 'string') continue;
    const x = f as Partial<AddonFolder>;
    folders.push({ id: x.id!, name: (typeof x.name === 'string' || typeof x.name === 'number' ? String(x.name) : '').slice(0, MAX_FOLDER_NAME), color: typeof x.color === 'string' ? x.color : FOLDER_COLORS[0], addonIds: [] });
  }
  const addons: GroupingData['addons'] = {};
  const source = r.addons && typeof r.addons === 'object' ? (r.addons as Record<string, unknown>) : {};
  for (const [id, value] of Object.entries(source)) {
    const v = (value ?? {}) as { folderIds?: unknown; folderId?: unknown };
    const ids = Array.isArray(v.folderIds) ? distinctIds(v.folderIds) : typeof v.folderId === 'string' && v.folderId ? [v.folderId] : [];
    addons[id] = { folderIds: ids };
  }
  return { folders: rebuildAddonIds(folders, addons), addons };
}

export type NameProblem = { key: string; english: string; vars?: Record<string, unknown> };

export function folderNameProblem(name: string, folders: readonly AddonFolder[], editingId?: string | null): NameProblem | null {
  const trimmed = name.trim();
  if (!trimmed) return { key: 'addonFolders.nameRequired', english: 'Folder name is required.' };
  if (trimmed.length > MAX_FOLDER_NAME) return { key: 'addonFolders.nameTooLong', english: 'Folder name must be {{max}} characters or fewer.', vars: { max: MAX_FOLDER_NAME } };
  const lower = trimmed.toLowerCase();
  if (folders.some((f) => f.id !== editingId && f.name.trim().toLowerCase() === lower)) return { key: 'addonFolders.nameExists', english: 'A folder with this name already exists.' };
  return null;
}

export function newFolderId(now = Date.now(), random = Math.random): string {
  let tail = '';
  while (tail.length < 7) tail += Math.floor(random() * 36).toString(36);
  return `folder-${now}-${tail}`;
}

export function createFolder(data: GroupingData, name: string, color: string | undefined, id: string): { data: GroupingData; id: string } | null {
  const cut = cutName(name);
  if (!cut) return null;
  return { data: { ...data, folders: [...data.folders, { id, name: cut, color: color || FOLDER_COLORS[0], addonIds: [] }] }, id };
}

export function updateFolder(data: GroupingData, id: string, changes: Partial<Pick<AddonFolder, 'name' | 'color'>>): GroupingData {
  return {
    ...data,
    folders: data.folders.map((f) => (f.id === id ? { ...f, ...changes, name: changes.name !== undefined ? cutName(changes.name) : f.name } : f)),
  };
}

export function deleteFolder(data: GroupingData, id: string): GroupingData {
  const addons: GroupingData['addons'] = {};
  for (const [key, v] of Object.entries(data.addons)) addons[key] = { folderIds: v.folderIds.filter((f) => f !== id) };
  return { folders: rebuildAddonIds(data.folders.filter((f) => f.id !== id), addons), addons };
}

// The named folders take the given order within the positions they occupied.
export function reorderFolders(data: GroupingData, ids: readonly string[]): GroupingData {
  const known = ids.filter((id, i) => ids.indexOf(id) === i && data.folders.some((f) => f.id === id));
  if (known.length < 2) return data;
  const positions = data.folders.map((f, i) => (known.includes(f.id) ? i : -1)).filter((i) => i >= 0);
  const folders = [...data.folders];
  positions.forEach((pos, k) => (folders[pos] = data.folders.find((f) => f.id === known[k])!));
  return folders.every((f, i) => f === data.folders[i]) ? data : { ...data, folders };
}

export function setAddonFolders(data: GroupingData, uniqueId: string, folderIds: readonly string[]): GroupingData {
  const ids = distinctIds(folderIds).filter((id) => data.folders.some((f) => f.id === id));
  const addons = { ...data.addons, [uniqueId]: { folderIds: ids } };
  return { folders: rebuildAddonIds(data.folders, addons), addons };
}

export function folderIdsOf(data: GroupingData, uniqueId: string): string[] {
  return data.addons[uniqueId]?.folderIds ?? [];
}

export function groupingText(data: GroupingData): string {
  return JSON.stringify({ folders: data.folders, addons: data.addons }, null, 2);
}

// Holds at most one pending save; a change for another file first writes the pending one to its own file.
export class GroupingSaver {
  private pending: { path: string; data: GroupingData } | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly write: (path: string, text: string) => Promise<unknown>, private readonly delayMs = GROUPING_SAVE_DELAY_MS) {}

  schedule(path: string, data: GroupingData): void {
    if (this.pending && this.pending.path !== path) this.flush();
    this.pending = { path, data };
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush(), this.delayMs);
  }

  flush(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const job = this.pending;
    this.pending = null;
    if (!job) return;
    this.write(job.path, groupingText(job.data)).catch((error: unknown) => console.error('[AddonGrouping] Failed to save grouping data:', error));
  }
}

// Installed entries with their unique id and folders, for the folder filter of My Addons.
export type WithFolders<T> = T & { groupingId: string; folderIds: string[] };

export function annotateWithFolders<T>(entries: readonly T[], data: GroupingData, uniqueIdOf: (entry: T) => string): Array<WithFolders<T>> {
  return entries.map((e) => {
    const groupingId = uniqueIdOf(e);
    return { ...e, groupingId, folderIds: folderIdsOf(data, groupingId) };
  });
}

export const isInFolder = (entry: { folderIds?: readonly string[] }, folderId: string): boolean => (entry.folderIds ?? []).includes(folderId);

export const isUngrouped = (entry: { folderIds?: readonly string[] }): boolean => (entry.folderIds ?? []).length === 0;

// "all", "ungrouped" or one folder's id.
export function matchesFolderChoice(entry: { folderIds?: readonly string[] }, choice: string): boolean {
  if (choice === 'all') return true;
  if (choice === 'ungrouped') return isUngrouped(entry);
  return isInFolder(entry, choice);
}

// A file written under another key for the same server joins this one: folders of both, in this
// file's order first, and each addon in the folders either file gave it.
export function mergeGrouping(mine: GroupingData, other: GroupingData): GroupingData {
  const folders = [...mine.folders, ...other.folders.filter((f) => !mine.folders.some((m) => m.id === f.id))];
  const addons: GroupingData['addons'] = {};
  for (const key of new Set([...Object.keys(mine.addons), ...Object.keys(other.addons)]))
    addons[key] = { folderIds: [...new Set([...(mine.addons[key]?.folderIds ?? []), ...(other.addons[key]?.folderIds ?? [])])] };
  return { folders: rebuildAddonIds(folders, addons), addons };
}
