import { useRef } from 'react';
import { useLayer } from '../../../components/useLayer';
import { useTranslation } from '../../../i18n/TranslationProvider';
import './serverCreated.css';

const PARTICLES = 12;

// The screen that follows a new server: its logo in a burst of particles, its name, pin and continue.
export function ServerCreatedScreen({
  name,
  image,
  pinned,
  onPin,
  onContinue,
  onClose,
}: {
  name: string;
  image: string;
  pinned: boolean;
  onPin: () => void;
  onContinue: () => void;
  // Escape: the server is made, the user stays where the dialog was opened.
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const panel = useRef<HTMLDivElement>(null);
  useLayer(true, { onClose, ref: panel, takeFocus: true });
  return (
    <div className="modal-overlay server-created" role="dialog" aria-modal="true" aria-label={t('modals.addServer.serverCreated')}>
      <div className="server-created-panel" ref={panel}>
        <div className="server-created-logo">
          {Array.from({ length: PARTICLES }, (_, i) => (
            <span key={i} className="firework-particle" style={{ ['--angle' as string]: `${(360 / PARTICLES) * i}deg`, ['--delay' as string]: `${(i % 3) * 60}ms` }} />
          ))}
          <img src={image} alt="" width={96} height={96} />
        </div>
        <h4 className="server-created-title">{t('modals.addServer.serverCreated')}</h4>
        <p className="server-created-name">{name}</p>
        <div className="server-created-actions">
          <button type="button" className="btn btn-outline-light" disabled={pinned} onClick={onPin}>
            <i className={`bi ${pinned ? 'bi-pin-angle-fill' : 'bi-pin-angle'}`} />
            {pinned ? t('modals.addServer.pinned') : t('modals.addServer.pinToSidebar')}
          </button>
          <button type="button" className="btn btn-primary" data-autofocus onClick={onContinue}>
            {t('installer.continue')}
          </button>
        </div>
      </div>
    </div>
  );
}
