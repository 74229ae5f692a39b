// Details of a CurseForge addon: summary, screenshots, authors and its web page.
import { useEffect, useState } from 'react';
import { Modal } from '../../../components/Modal';
import AddonImage from '../../../components/AddonImage';
import { DetailsTabs, InstallAction } from '../../addons/components/AddonDetailsParts';
import AddonImageSwiper from '../../../components/AddonImageSwiper';
import { ImageViewer } from '../../../components/ImageViewer';
import type { Tr } from '../../addons/text';
import { detailsView, imageOf, NO_AVATAR } from '../classicAddon';

// A press on the overlay around the dialog, not inside it.
const isOutside = (target: EventTarget) => target instanceof HTMLElement && (target.classList.contains('modal-overlay') || target.classList.contains('modal'));

type Tab = 'description' | 'images' | 'developers';

export interface ClassicAddonModalProps {
  addon: Record<string, unknown> & { id?: unknown; name?: string; title?: string; featured_image?: string };
  loading: boolean;
  installed: boolean;
  installing: { step?: string; progress?: number } | null;
  installLocked: boolean;
  onHide: () => void;
  onInstall: () => void;
  onReinstall: () => void;
  tr: Tr;
}

export default function ClassicAddonModal(p: ClassicAddonModalProps) {
  const { addon, tr } = p;
  const [tab, setTab] = useState<Tab>('description');
  const [viewer, setViewer] = useState<number | null>(null);
  const view = detailsView(addon);
  const title = String(addon.title || addon.name || '');
  useEffect(() => setTab('description'), [addon.id]);

  const tabs: Array<[Tab, string]> = [['description', tr('addons.description', 'Description')]];
  if (view.screenshots.length) tabs.push(['images', tr('addons.images', 'Images')]);
  tabs.push(['developers', tr('addons.developers', 'Developers')]);

  return (
    <div style={{ display: 'contents' }} onMouseDown={(e) => viewer === null && isOutside(e.target) && p.onHide()}>
      <Modal show size="xl" title={title} onClose={p.onHide} className="addon-details classic-addon-details">
        <div className="d-flex gap-3 align-items-start">
          <AddonImage src={imageOf(addon)} alt={title} className="addon-details-image" />
          <div className="me-auto">{p.loading && <span className="spinner-border spinner-border-sm" role="status" />}</div>
          <InstallAction installing={p.installing} locked={p.installLocked} installed={p.installed} onInstall={p.onInstall} onReinstall={p.onReinstall} tr={tr} />
        </div>
        <DetailsTabs tabs={tabs} active={tab} onSelect={setTab} sourceUrl={view.sourceUrl} tr={tr} />
        {tab === 'description' && <p className="addon-description">{view.description || tr('addons.noDescriptionAvailable', 'No description available.')}</p>}
        {tab === 'images' && <AddonImageSwiper images={view.screenshots} onImageClick={(img) => setViewer(Math.max(0, view.screenshots.indexOf(img)))} />}
        {tab === 'developers' && (
          <div className="addon-developers">
            {view.developers.length === 0 ? (
              <p>{tr('addons.unknownAuthor', 'Unknown Author')}</p>
            ) : (
              view.developers.map((d) => (
                <div key={d.name} className="d-flex align-items-center gap-2">
                  <AddonImage src={d.avatar} fallbackSrc={NO_AVATAR} alt="" className="avatar-sm" /> {d.name}
                </div>
              ))
            )}
          </div>
        )}
        {viewer !== null && <ImageViewer images={view.screenshots} at={viewer} onClose={() => setViewer(null)} />}
      </Modal>
    </div>
  );
}
