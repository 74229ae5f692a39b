import { useState } from 'react';
import { Modal } from '../../../components/Modal';
import type { CatalogAddon } from '../../../engine/catalog/types';
import { addonTitle } from '../logic/text';
import type { Tr } from '../text';

// Each nested addon is switched by its own key (`keyOf`); "Delete" / "Continue" hands back the nested
// addons left switched on.
export default function NestedAddonConfirm(p: { show: boolean; onClose: () => void; onConfirmDelete: (kept: CatalogAddon[]) => void; addonToDelete: CatalogAddon | null; newAddon: CatalogAddon | null; parentWarnings: CatalogAddon[]; nestedAddons: CatalogAddon[]; keyOf: (addon: CatalogAddon) => string; isInstallation: boolean; tr: Tr }) {
  // Keys are taken once: a rescan while the dialog is open must not move a choice to another addon.
  const [keyed] = useState(() => p.nestedAddons.map((addon) => ({ addon, key: p.keyOf(addon) })));
  const [on, setOn] = useState<Set<string>>(() => new Set(keyed.map((k) => k.key)));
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
          <button type="button" className="btn btn-danger" onClick={() => p.onConfirmDelete(keyed.filter((k) => on.has(k.key)).map((k) => k.addon))}>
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
      {keyed.map(({ addon, key }) => (
        <label key={key} className="form-check form-switch">
          <input
            type="checkbox"
            className="form-check-input"
            checked={on.has(key)}
            onChange={() =>
              setOn((s) => {
                const next = new Set(s);
                if (!next.delete(key)) next.add(key);
                return next;
              })
            }
          />
          <span className="form-check-label">
            {addonTitle(addon)} — {p.tr('common.delete', 'Delete')}
          </span>
        </label>
      ))}
    </Modal>
  );
}
