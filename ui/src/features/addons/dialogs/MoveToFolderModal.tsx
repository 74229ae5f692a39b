import { useState } from 'react';
import { Modal } from '../../../components/Modal';
import type { CatalogAddon } from '../../../engine/catalog/types';
import type { AddonFolder } from '../logic/grouping';
import type { Tr } from '../text';

export default function MoveToFolderModal(p: { show: boolean; addons: CatalogAddon[]; folders: AddonFolder[]; currentOf: (a: CatalogAddon) => string[]; onClose: () => void; onMove: (ids: string[]) => void; onCreateFolder: (ids: string[]) => void; tr: Tr }) {
  const shared = p.folders.map((f) => f.id).filter((id) => p.addons.every((a) => p.currentOf(a).includes(id)));
  const [chosen, setChosen] = useState<string[]>(shared);
  const same = (a: string[], b: string[]) => a.length === b.length && a.every((x) => b.includes(x));
  const changed = p.addons.some((a) => !same(p.currentOf(a), chosen));
  return (
    <Modal
      show={p.show}
      title={p.tr('addonFolders.addToFolder', 'Add to folder')}
      onClose={p.onClose}
      footer={
        <>
          <button type="button" className="btn btn-outline-light" onClick={() => p.onCreateFolder(chosen)}>
            {p.tr('addonFolders.createFolder', 'Create Folder')}
          </button>
          <button type="button" className="btn btn-primary" disabled={!changed} onClick={() => p.onMove(chosen)}>
            {p.tr('addonFolders.move', 'Move')}
          </button>
        </>
      }
    >
      {p.folders.length === 0 && <p className="text-muted mb-0">{p.tr('addonFolders.noFoldersYet', 'No folders yet')}</p>}
      {p.folders.map((f) => (
        <label key={f.id} className="form-check">
          <input type="checkbox" className="form-check-input" checked={chosen.includes(f.id)} onChange={(e) => setChosen((c) => (e.target.checked ? [...c, f.id] : c.filter((x) => x !== f.id)))} />
          <span className="form-check-label">
            <span className="folder-dot" style={{ background: f.color }} /> {f.name}
          </span>
        </label>
      ))}
    </Modal>
  );
}
