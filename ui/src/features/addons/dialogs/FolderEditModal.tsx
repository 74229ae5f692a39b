import { useState } from 'react';
import { Modal } from '../../../components/Modal';
import { FOLDER_COLORS, MAX_FOLDER_NAME, folderNameProblem, type AddonFolder } from '../logic/grouping';
import type { Tr } from '../text';

export default function FolderEditModal(p: { show: boolean; folder: AddonFolder | null; folders: AddonFolder[]; onClose: () => void; onSave: (v: { name: string; color: string }) => void; tr: Tr }) {
  const [name, setName] = useState(p.folder?.name ?? '');
  const [color, setColor] = useState<string>(p.folder?.color ?? FOLDER_COLORS[0]);
  const [error, setError] = useState('');
  const save = () => {
    const problem = folderNameProblem(name, p.folders, p.folder?.id);
    if (problem) return setError(p.tr(problem.key, problem.english, problem.vars));
    p.onSave({ name: name.trim(), color });
  };
  return (
    <Modal
      show={p.show}
      title={p.folder ? p.tr('addonFolders.editFolder', 'Edit Folder') : p.tr('addonFolders.createNewFolder', 'Create new folder')}
      onClose={p.onClose}
      footer={
        <button type="button" className="btn btn-primary" onClick={save}>
          {p.tr('common.save', 'Save')}
        </button>
      }
    >
      <label className="form-label" htmlFor="folder-name">
        {p.tr('addonFolders.folderName', 'Folder name')}
      </label>
      <input id="folder-name" className="form-control" value={name} maxLength={MAX_FOLDER_NAME} onChange={(e) => (setName(e.target.value.slice(0, MAX_FOLDER_NAME)), setError(''))} onKeyDown={(e) => e.key === 'Enter' && save()} />
      <small>{p.tr('addonFolders.charactersCount', '{{current}}/{{max}} characters', { current: name.length, max: MAX_FOLDER_NAME })}</small>
      <div className="d-flex gap-2 my-2" role="radiogroup" aria-label={p.tr('addonFolders.color', 'Color')}>
        {FOLDER_COLORS.map((c) => (
          <button key={c} type="button" role="radio" aria-checked={color === c} aria-label={c} className={`folder-color ${color === c ? 'active' : ''}`} style={{ background: c }} onClick={() => setColor(c)} />
        ))}
      </div>
      {error && <div className="text-danger">{error}</div>}
    </Modal>
  );
}
