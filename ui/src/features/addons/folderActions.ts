// What both addon pages do when the user saves the folder dialog or moves addons between folders.
import type { AddonFolder } from './logic/grouping';
import type { Tr } from './text';
import type { useAddonFolders } from './useAddonFolders';

type Folders = Pick<ReturnType<typeof useAddonFolders>, 'createFolder' | 'updateFolder' | 'setAddonFolders'>;

// The toast after addons joined or left folders.
export const folderMoveText = (tr: Tr, many: boolean, removed: boolean): string =>
  removed
    ? many
      ? tr('addonFolders.addonsRemovedFromFolders', 'Addons removed from folders')
      : tr('addonFolders.addonRemovedFromFolders', 'Addon removed from folders')
    : many
      ? tr('addonFolders.addonsAddedToFolder', 'Addons added to folder')
      : tr('addonFolders.addonAddedToFolder', 'Addon added to folder');

// An edited folder takes the new name and colour. A new folder is created and, when the dialog was
// opened from "Add to folder", the addons chosen there join it beside the folders ticked there.
// Answers whether such addons were placed.
export function saveFolderDialog(
  folders: Folders,
  edited: AddonFolder | null,
  value: { name: string; color: string },
  pending: { uids: string[]; ids: string[] } | undefined,
  say: (text: string) => void,
  tr: Tr,
): boolean {
  if (edited) {
    folders.updateFolder(edited.id, value);
    return false;
  }
  const id = folders.createFolder(value.name, value.color);
  say(tr('addonFolders.folderCreated', 'Folder created'));
  if (!id || !pending) return false;
  for (const uid of pending.uids) folders.setAddonFolders(uid, [...pending.ids, id]);
  say(folderMoveText(tr, pending.uids.length > 1, false));
  return true;
}
