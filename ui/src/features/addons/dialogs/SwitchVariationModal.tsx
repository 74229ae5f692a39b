import { Modal } from '../../../components/Modal';
import type { CatalogAddon } from '../../../engine/catalog/types';
import AddonImage from '../../../components/AddonImage';
import { addonTitle } from '../logic/text';
import type { Tr } from '../text';

export default function SwitchVariationModal(p: { show: boolean; onHide: () => void; availableVariations: CatalogAddon[]; currentAddon: CatalogAddon; slotOf: (a: CatalogAddon) => { step?: string; progress?: number } | null; onSwitchVariation: (a: CatalogAddon) => void; tr: Tr }) {
  const list = p.availableVariations.filter((v) => v['status'] === undefined || v['status'] === 'publish');
  const ordered = [...list.filter((v) => v.id === p.currentAddon.id), ...list.filter((v) => v.id !== p.currentAddon.id)];
  const running = ordered.some((v) => p.slotOf(v));
  return (
    <Modal show={p.show} title={p.tr('modals.switchVariation.title', 'Switch variation')} onClose={p.onHide}>
      <ul className="list-unstyled">
        {ordered.map((v) => {
          const slot = p.slotOf(v);
          return (
            <li key={v.id} className="d-flex align-items-center gap-2 mb-2">
              <AddonImage src={v.featured_image} alt="" className="addon-thumb-sm" />
              <span className="me-auto">{addonTitle(v)}</span>
              {v.id === p.currentAddon.id ? (
                <span className="badge text-bg-success">{p.tr('addons.installed', 'Installed')}</span>
              ) : slot ? (
                <small>
                  {slot.step} {slot.progress ?? 0}%
                </small>
              ) : (
                <button type="button" className="btn btn-sm btn-primary" disabled={running} onClick={() => p.onSwitchVariation(v)}>
                  {p.tr(null, 'Switch')}
                </button>
              )}
            </li>
          );
        })}
      </ul>
    </Modal>
  );
}
