// The folder file of one server as React state; every change is saved 300 ms later to the file it
// was made for.
import { useCallback, useEffect, useRef, useState } from 'react';
import { nativeBridge } from '../../bridge/facade';
import { pathJoin } from '../../bridge/paths';
import * as G from './logic/grouping';

export interface FolderFiles {
  getUserDataPath(): string;
  fileExists(path: string): Promise<boolean>;
  readFile(path: string): Promise<string>;
  overwriteFile(path: string, content: string): Promise<unknown>;
}

export function useAddonFolders(expansion: string, serverId: string, files: FolderFiles = nativeBridge) {
  const [metadata, setMetadata] = useState<G.GroupingData>(G.emptyGrouping);
  const [isLoaded, setLoaded] = useState(false);
  const saver = useRef<G.GroupingSaver | null>(null);
  if (!saver.current) saver.current = new G.GroupingSaver((path, text) => files.overwriteFile(path, text));
  const pathRef = useRef('');
  const dataRef = useRef(metadata);
  dataRef.current = metadata;

  useEffect(() => {
    setLoaded(false);
    if (!expansion) return;
    let live = true;
    const dir = files.getUserDataPath();
    const path = dir ? pathJoin(dir, G.groupingFileName(expansion, serverId)) : '';
    pathRef.current = path;
    (async () => {
      let data = G.emptyGrouping();
      try {
        if (path && (await files.fileExists(path))) data = G.normalizeGrouping(JSON.parse(await files.readFile(path)));
      } catch (error) {
        console.error('[AddonGrouping] Failed to load grouping data:', error);
      }
      if (!live) return;
      setMetadata(data);
      setLoaded(true);
    })();
    return () => {
      live = false;
    };
  }, [expansion, serverId, files]);

  useEffect(() => () => saver.current?.flush(), []);

  const change = useCallback((next: G.GroupingData) => {
    if (next === dataRef.current) return;
    dataRef.current = next;
    setMetadata(next);
    if (pathRef.current) saver.current!.schedule(pathRef.current, next);
  }, []);

  const createFolder = useCallback(
    (name: string, color?: string) => {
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
