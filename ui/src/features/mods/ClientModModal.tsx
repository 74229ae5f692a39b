import { useState } from 'react';
import AddonImageSwiper from '../../components/AddonImageSwiper';
import { ImageViewer } from '../../components/ImageViewer';
import { Modal } from '../../components/Modal';
import { OutsideHtml } from '../../components/OutsideHtml';
import { useTranslation } from '../../i18n/TranslationProvider';
import { modField, modTitle, normalizeMpqLetter, type ClientMod, type InstalledMod } from '../../engine/mods';
import { decodeEntities, modCategories, modDescriptionHtml, modImage, modScreenshots } from './modDisplay';

export interface ClientModModalProps {
  show: boolean;
  onHide: () => void;
  mod: ClientMod | null;
  loading?: boolean;
  installedMod?: InstalledMod | null;
  downloading: boolean;
  installingModId: unknown;
  installingModStep: string | null;
  progress: number;
  onInstall: (mod: ClientMod) => void;
  onReinstall: (mod: ClientMod) => void;
}

type Tab = 'description' | 'images' | 'author';

export default function ClientModModal(p: ClientModModalProps) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<Tab>('description');
  const [viewer, setViewer] = useState<number | null>(null);
  // The close button and a press outside close the enlarged picture first, then the dialog.
  const close = () => (viewer !== null ? setViewer(null) : p.onHide());
  if (!p.mod) return null;
  const mod = p.mod;
  const installing = p.downloading && String(p.installingModId) === String(mod.id);
  const letter = normalizeMpqLetter(p.installedMod?.mpq_letter) ?? normalizeMpqLetter(modField(mod, 'mpq_letter', 'client_mods_mpq_letter'));
  const categories = modCategories(mod);
  const shots = modScreenshots(mod);
  const images = shots.length > 0 ? shots : typeof mod.featured_image_url === 'string' && mod.featured_image_url ? [mod.featured_image_url] : [];
  const description = modDescriptionHtml(mod);
  const author = String(modField(mod, 'author', 'client_mods_author') ?? '') || t('common.unknown');
  const size = modField(mod, 'file_size', 'client_mods_file_size');
  return (
    <Modal show={p.show} onClose={close} onBackdropClick={close} size="lg" className="client-mod-modal" title={modTitle(mod)}>
      <div className="d-flex gap-3 mb-3">
        <img src={modImage(mod)} alt="" width={96} height={96} style={{ objectFit: 'cover' }} />
        <div>
          <div className="d-flex flex-wrap gap-1 mb-2">
            {categories.slice(0, 3).map((c) => (
              <span key={c.id} className="badge bg-secondary">
                {decodeEntities(c.name)}
              </span>
            ))}
            {categories.length > 3 && (
              <span className="badge bg-secondary" title={categories.slice(3).map((c) => decodeEntities(c.name)).join(', ')}>
                +{categories.length - 3}
              </span>
            )}
          </div>
          {size ? <div className="small text-muted">{String(size)}</div> : null}
          {letter && <span className="badge bg-info text-dark">Patch-{letter}.MPQ</span>}
          <div className="mt-2">
            {installing ? (
              <span className="mod-install-step">
                {p.installingModStep} {p.progress}%
              </span>
            ) : p.installedMod ? (
              <button type="button" className="btn btn-outline-light btn-sm" disabled={p.downloading} onClick={() => p.onReinstall(mod)}>
                {t('addons.reinstall')}
              </button>
            ) : (
              <button type="button" className="btn btn-primary btn-sm" disabled={p.downloading} onClick={() => p.onInstall(mod)}>
                {t('addons.install')}
              </button>
            )}
          </div>
        </div>
      </div>
      <ul className="nav nav-tabs mb-3">
        {(['description', ...(images.length > 0 ? ['images'] : []), 'author'] as Tab[]).map((k) => (
          <li key={k} className="nav-item">
            <button type="button" className={`nav-link ${tab === k ? 'active' : ''}`} onClick={() => setTab(k)}>
              {k === 'description' ? t('addons.description') : k === 'images' ? t('addons.images') : t('addons.author')}
            </button>
          </li>
        ))}
      </ul>
      {tab === 'description' &&
        (description ? <OutsideHtml html={description} className="mod-description" /> : <p>{t('addons.noDescriptionAvailable')}</p>)}
      {tab === 'images' && <AddonImageSwiper images={images} onImageClick={(image) => setViewer(Math.max(0, images.indexOf(image)))} />}
      {tab === 'author' && (
        <div className="d-flex align-items-center gap-2">
          <img src="public/no-avatar.jpg" alt="" width={40} height={40} className="rounded-circle" />
          <span>{author}</span>
        </div>
      )}
      {viewer !== null && <ImageViewer images={images} at={viewer} onClose={() => setViewer(null)} />}
    </Modal>
  );
}
