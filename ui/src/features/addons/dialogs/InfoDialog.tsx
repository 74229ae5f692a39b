import { useState } from 'react';
import { Modal } from '../../../components/Modal';
import { useTranslation } from '../../../i18n/TranslationProvider';

export default function InfoDialog(p: { title: string; lines: string[]; items?: string[]; step?: string; onClose: () => void; closeLabel?: string; actionLabel?: string; onAction?: () => Promise<void> }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  return (
    <Modal
      show
      title={p.title}
      onClose={() => !busy && p.onClose()}
      busy={busy}
      footer={
        <>
          <button type="button" className="btn btn-secondary" disabled={busy} onClick={p.onClose}>
            {p.closeLabel ?? t('common.close')}
          </button>
          {p.actionLabel && p.onAction && (
            <button type="button" className="btn btn-primary" disabled={busy} onClick={async () => (setBusy(true), await p.onAction!(), setBusy(false))}>
              {p.actionLabel}
            </button>
          )}
        </>
      }
    >
      {p.lines.filter(Boolean).map((l) => (
        <p key={l}>{l}</p>
      ))}
      {p.items && (
        <ul>
          {p.items.map((i) => (
            <li key={i}>{i}</li>
          ))}
        </ul>
      )}
      {p.step && (
        <div>
          <small>{p.step}</small>
          <div className="progress">
            <div className="progress-bar progress-bar-striped progress-bar-animated" style={{ width: '100%' }} />
          </div>
        </div>
      )}
    </Modal>
  );
}
