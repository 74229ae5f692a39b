import { useState } from 'react';
import { Modal } from '../../../components/Modal';
import type { CatalogAddon } from '../../../engine/catalog/types';
import { addonTitle } from '../logic/text';
import type { Tr } from '../text';

export default function NestedAddonConfirm(p: { show: boolean; onClose: () => void; onConfirmDelete: (ids: number[]) => void; addonToDelete: CatalogAddon | null; newAddon: CatalogAddon | null; parentWarnings: CatalogAddon[]; nestedAddons: CatalogAddon[]; isInstallation: boolean; tr: Tr }) {
  const [on, setOn] = useState<Set<number>>(() => new Set(p.nestedAddons.map((a) => a.id)));
  const installing = p.isInstallation && !!p.newAddon;
  return (
    <Modal
      show={p.show}
      title={installing ? p.tr('modals.deleteConfirmation.confirmInstallation', 'Confirm Installation') : p.tr('modals.deleteConfirmation.confirmDeletion', 'Confirm Deletion')}
      onClose={p.onClose}
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={p.onClose}>
            {p.tr('common.cancel', 'Cancel')}
          </button>
          <button type="button" className="btn btn-danger" onClick={() => p.onConfirmDelete([...on])}>
            {installing ? p.tr('modals.deleteConfirmation.continue', 'Continue') : p.tr('common.delete', 'Delete')}
          </button>
        </>
      }
    >
      {installing ? (
        <p>
          {p.tr('modals.deleteConfirmation.switchingFrom', 'You are switching from')} <strong>{addonTitle(p.addonToDelete)}</strong> → <strong>{addonTitle(p.newAddon)}</strong>
        </p>
      ) : (
        <p>
          {p.tr('modals.deleteConfirmation.aboutToDelete', 'You are about to delete')} <strong>{addonTitle(p.addonToDelete)}</strong>
        </p>
      )}
      {p.parentWarnings.length > 0 && (
        <div className="alert alert-warning">
          {p.tr('modals.deleteConfirmation.bundledInto', 'This addon is bundled into or a dependency of')} {p.parentWarnings.map(addonTitle).join(', ')}. {p.tr('modals.deleteConfirmation.deletingMightBreak', 'Deleting it might break those addons.')}
        </div>
      )}
      {p.nestedAddons.map((a) => (
        <label key={a.id} className="form-check form-switch">
          <input type="checkbox" className="form-check-input" checked={on.has(a.id)} onChange={() => setOn((s) => (s.has(a.id) ? (s.delete(a.id), new Set(s)) : new Set(s).add(a.id)))} />
          <span className="form-check-label">
            {addonTitle(a)} — {p.tr('common.delete', 'Delete')}
          </span>
        </label>
      ))}
    </Modal>
  );
}
