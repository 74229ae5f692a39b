// The folder file of one server as React state; every change is saved 300 ms later to the file it
// was made for. Until a server's file is loaded no change is taken, so a quick switch of servers
// never writes one server's folders into another's file.
import { useCallback, useEffect, useRef, useState } from 'react';
import { nativeBridge } from '../../bridge/facade';
import { pathJoin } from '../../bridge/paths';
import * as G from './logic/grouping';

export interface FolderFiles {
  getUserDataPath(): string;
  fileExists(path: string): Promise<boolean>;
  readFile(path: string): Promise<string>;
  overwriteFile(path: string, content: string): Promise<unknown>;
  deleteFile?(path: string): Promise<unknown>;
}

async function readGrouping(files: FolderFiles, path: string): Promise<G.GroupingData | null> {
  if (!path || !(await files.fileExists(path))) return null;
  return G.normalizeGrouping(JSON.parse(await files.readFile(path)));
}

// The server's file; a file kept under the server's list position (before it had its own key) is
// merged in once and then removed.
export async function loadGrouping(files: FolderFiles, expansion: string, serverId: string, formerServerId?: string): Promise<{ path: string; data: G.GroupingData }> {
  const dir = files.getUserDataPath();
  const path = dir ? pathJoin(dir, G.groupingFileName(expansion, serverId)) : '';
  let data = G.emptyGrouping();
  try {
    data = (await readGrouping(files, path)) ?? data;
  } catch (error) {
    console.error('[AddonGrouping] Failed to load grouping data:', error);
  }
  if (!dir || !formerServerId || formerServerId === serverId) return { path, data };
  const formerPath = pathJoin(dir, G.groupingFileName(expansion, formerServerId));
  try {
    const former = await readGrouping(files, formerPath);
    if (former) {
      data = G.mergeGrouping(data, former);
      await files.overwriteFile(path, G.groupingText(data));
      await files.deleteFile?.(formerPath);
    }
  } catch (error) {
    console.error('[AddonGrouping] Failed to adopt grouping data:', error);
  }
  return { path, data };
}

export function useAddonFolders(expansion: string, serverId: string, formerServerId?: string, files: FolderFiles = nativeBridge) {
  const [metadata, setMetadata] = useState<G.GroupingData>(G.emptyGrouping);
  const [isLoaded, setLoaded] = useState(false);
  const saver = useRef<G.GroupingSaver | null>(null);
  if (!saver.current) saver.current = new G.GroupingSaver((path, text) => files.overwriteFile(path, text));
  const pathRef = useRef('');
  const dataRef = useRef(metadata);

  useEffect(() => {
    pathRef.current = '';
    dataRef.current = G.emptyGrouping();
    setMetadata(dataRef.current);
    setLoaded(false);
    if (!expansion) return;
    let live = true;
    void loadGrouping(files, expansion, serverId, formerServerId).then(({ path, data }) => {
      if (!live) return;
      pathRef.current = path;
      dataRef.current = data;
      setMetadata(data);
      setLoaded(true);
    });
    return () => {
      live = false;
    };
  }, [expansion, serverId, formerServerId, files]);

  useEffect(() => () => saver.current?.flush(), []);

  const change = useCallback((next: G.GroupingData) => {
    if (!pathRef.current || next === dataRef.current) return;
    dataRef.current = next;
    setMetadata(next);
    saver.current!.schedule(pathRef.current, next);
  }, []);

  const createFolder = useCallback(
    (name: string, color?: string) => {
      if (!pathRef.current) return null;
      const made = G.createFolder(dataRef.current, name, color, G.newFolderId());
      if (!made) return null;
      change(made.data);
      return made.id;
    },
    [change],
  );
  const updateFolder = useCallback((id: string, changes: { name?: string; color?: string }) => change(G.updateFolder(dataRef.current, id, changes)), [change]);
  const deleteFolder = useCallback((id: string) => change(G.deleteFolder(dataRef.current, id)), [change]);
  const reorderFolders = useCallback((ids: string[]) => change(G.reorderFolders(dataRef.current, ids)), [change]);
  const setAddonFolders = useCallback((uniqueId: string, ids: string[]) => change(G.setAddonFolders(dataRef.current, uniqueId, ids)), [change]);
  const setAddonFolder = useCallback((uniqueId: string, id: string | null) => setAddonFolders(uniqueId, id ? [id] : []), [setAddonFolders]);
  const getAddonMeta = useCallback((uniqueId: string) => ({ folderIds: G.folderIdsOf(dataRef.current, uniqueId) }), []);

  return { metadata, isLoaded, createFolder, updateFolder, deleteFolder, reorderFolders, setAddonFolder, setAddonFolders, getAddonMeta };
}
