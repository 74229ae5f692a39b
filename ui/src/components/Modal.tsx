import { useId, useRef, type ReactNode } from 'react';
import { useTranslation } from '../i18n/TranslationProvider';
import { useLayer } from './useLayer';

// The dialog frame every modal shares: an overlay, a titled dialog, a body and an optional footer.
export function Modal({
  show,
  title,
  onClose,
  onBackdropClick,
  children,
  footer,
  size,
  className,
  busy = false,
}: {
  show: boolean;
  title: ReactNode;
  onClose: () => void;
  // Called for a click outside the dialog; without it such clicks do nothing.
  onBackdropClick?: () => void;
  children: ReactNode;
  footer?: ReactNode;
  size?: 'sm' | 'lg' | 'xl';
  className?: string;
  // Saving or installing: the close button and Escape are refused.
  busy?: boolean;
}) {
  const { t } = useTranslation();
  const titleId = useId();
  const content = useRef<HTMLDivElement>(null);
  // Escape closes it like its close button; the focus moves in and goes back on closing.
  useLayer(show, { onClose, busy, ref: content, takeFocus: true });
  if (!show) return null;
  return (
    <div className="modal-overlay">
      <div
        className={`modal d-block ${className ?? ''}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onClick={onBackdropClick ? (e) => !(e.target as Element).closest('.modal-content') && onBackdropClick() : undefined}
      >
        <div className={`modal-dialog modal-dialog-centered modal-dialog-scrollable ${size ? `modal-${size}` : ''}`}>
          <div className="modal-content rounded-0" ref={content}>
            <div className="modal-header">
              <h5 className="modal-title" id={titleId}>
                {title}
              </h5>
              <button type="button" className="btn-close btn-close-white" aria-label={t('common.close')} disabled={busy} onClick={onClose} />
            </div>
            <div className="modal-body">{children}</div>
            {footer && <div className="modal-footer">{footer}</div>}
          </div>
        </div>
      </div>
    </div>
  );
}
