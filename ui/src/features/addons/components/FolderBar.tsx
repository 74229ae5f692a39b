// The row of addon folders above an installed list: select one as the filter, edit or delete it.
import type { AddonFolder } from '../logic/grouping';
import type { Tr } from '../text';

export interface FolderBarProps {
  folders: AddonFolder[];
  selectedFolderId: string;
  countOf: (folderId: string) => number;
  onSelectFolder: (id: string) => void;
  onEditFolder: (folder: AddonFolder) => void;
  onDeleteFolder: (folder: AddonFolder) => void;
  tr: Tr;
}

export function FolderBar(p: FolderBarProps) {
  if (p.folders.length === 0 && p.selectedFolderId === 'all') return null;
  return (
    <div className="folder-bar d-flex gap-2">
      {p.selectedFolderId !== 'all' && (
        <button type="button" className="btn btn-sm btn-link" aria-label="All addons" onClick={() => p.onSelectFolder('all')}>
          <i className="bi bi-arrow-left" />
        </button>
      )}
      {p.folders.map((f) => (
        <div key={f.id} className={`folder-card ${p.selectedFolderId === f.id ? 'active' : ''}`} role="button" onClick={() => p.onSelectFolder(f.id)}>
          <span className="folder-dot" style={{ background: f.color }} /> {f.name} <small>({p.countOf(f.id)})</small>
          <button type="button" className="btn btn-sm btn-link" aria-label={p.tr('addonFolders.editFolder', 'Edit Folder')} onClick={(e) => (e.stopPropagation(), p.onEditFolder(f))}>
            <i className="bi bi-pencil" />
          </button>
          <button type="button" className="btn btn-sm btn-link" aria-label={p.tr('addonFolders.deleteFolder', 'Delete Folder')} onClick={(e) => (e.stopPropagation(), p.onDeleteFolder(f))}>
            <i className="bi bi-trash" />
          </button>
        </div>
      ))}
    </div>
  );
}
