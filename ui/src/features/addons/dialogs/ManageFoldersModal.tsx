import { Modal } from '../../../components/Modal';
import type { AddonFolder } from '../logic/grouping';
import type { Tr } from '../text';

export default function ManageFoldersModal(p: { show: boolean; folders: AddonFolder[]; countOf: (id: string) => number; onClose: () => void; onEditFolder: (f: AddonFolder) => void; onDeleteFolder: (f: AddonFolder) => void; tr: Tr }) {
  return (
    <Modal show={p.show} title={p.tr('addonFolders.manageTitle', 'Manage Addon Folders')} onClose={p.onClose}>
      {p.folders.length === 0 && <p>{p.tr('addonFolders.noFoldersCreatedYet', 'No folders created yet.')}</p>}
      <ul className="list-unstyled">
        {p.folders.map((f) => (
          <li key={f.id} className="d-flex align-items-center gap-2">
            <span className="folder-dot" style={{ background: f.color }} />
            <span className="me-auto">
              {f.name} ({p.countOf(f.id)})
            </span>
            <button type="button" className="btn btn-sm btn-link" aria-label={p.tr('addonFolders.editFolder', 'Edit Folder')} onClick={() => p.onEditFolder(f)}>
              <i className="bi bi-pencil" />
            </button>
            <button type="button" className="btn btn-sm btn-link text-danger" aria-label={p.tr('addonFolders.deleteFolder', 'Delete Folder')} onClick={() => p.onDeleteFolder(f)}>
              <i className="bi bi-trash" />
            </button>
          </li>
        ))}
      </ul>
    </Modal>
  );
}
