import { createPortal } from 'react-dom';
import { useTranslation } from '../i18n/TranslationProvider';
import AddonImageSwiper from './AddonImageSwiper';

// Pictures full size over the whole window, opened at the one that was clicked. A click beside the
// picture closes it; Escape is the opener's to handle, so that it closes this before any dialog.
export function ImageViewer({ images, at, onClose }: { images: string[]; at: number; onClose: () => void }) {
  const { t } = useTranslation();
  return createPortal(
    // Clicks stay here: the dialog that opened the viewer would take one for a click outside it.
    <div className="image-viewer" role="dialog" aria-modal="true" aria-label={t('addons.images')} onClick={(e) => e.stopPropagation()}>
      <button type="button" className="btn btn-light image-viewer-close" onClick={onClose}>
        {t('addons.closeImages')}
      </button>
      <AddonImageSwiper images={images} variant="lightbox" initialSlide={at} onEmptyClick={onClose} />
    </div>,
    document.body,
  );
}
