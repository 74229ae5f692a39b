import { useRef } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from '../i18n/TranslationProvider';
import AddonImageSwiper from './AddonImageSwiper';
import { useLayer } from './useLayer';

// Pictures full size over the whole window, opened at the one that was clicked. A click beside the
// picture closes it, and so does Escape, before the dialog that opened it.
export function ImageViewer({ images, at, onClose }: { images: string[]; at: number; onClose: () => void }) {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  useLayer(true, { onClose, ref: box, takeFocus: true });
  return createPortal(
    // Clicks stay here: the dialog that opened the viewer would take one for a click outside it.
    <div ref={box} className="image-viewer" role="dialog" aria-modal="true" aria-label={t('addons.images')} onClick={(e) => e.stopPropagation()}>
      <button type="button" className="btn btn-light image-viewer-close" data-autofocus onClick={onClose}>
        {t('addons.closeImages')}
      </button>
      <AddonImageSwiper images={images} variant="lightbox" initialSlide={at} onEmptyClick={onClose} />
    </div>,
    document.body,
  );
}
