// The downloads dialog: ongoing downloads with live figures, and the finished history.
import { useEffect, useRef, useState, type SyntheticEvent } from 'react';
import { BACKEND_URL } from '../../generated/buildSettings';
import { DEFAULT_DOWNLOAD_IMAGE, type DownloadEntry, type FinishedDownload } from '../../engine/downloads/DownloadsStore';
import { downloadFigures } from '../../engine/downloads/downloadFormat';
import { useTranslation } from '../../i18n/TranslationProvider';
import AddonImage from '../../components/AddonImage';
import { useLayer } from '../../components/useLayer';
import { useDownloads } from './DownloadsProvider';

export type DownloadsTab = 'ongoing' | 'finished';

export function downloadImageUrl(image: unknown): string {
  if (typeof image === 'number') return `${BACKEND_URL.replace(/\/+$/, '')}/wp-json/wp/v2/media/${image}`;
  if (typeof image === 'string' && image) return image;
  return DEFAULT_DOWNLOAD_IMAGE;
}

function RowImage({ image }: { image: unknown }) {
  return <AddonImage className="download-row-image" src={downloadImageUrl(image)} fallbackSrc={DEFAULT_DOWNLOAD_IMAGE} alt="" width={40} height={40} />;
}

function completedAtText(ms: number): string {
  const date = new Date(ms);
  try {
    return date.toLocaleString(undefined, { year: 'numeric', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
  } catch {
    return date.toLocaleString();
  }
}

function useNow(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return undefined;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}

function OngoingRow({ download, now }: { download: DownloadEntry; now: number }) {
  const { t } = useTranslation();
  const step =
    download.step ||
    (download.status === 'downloading'
      ? t('addons.installationSteps.downloadingAddon')
      : download.status === 'installing'
        ? t('addons.installationSteps.installingAddon')
        : String(download.status));
  return (
    <li className="list-group-item download-row d-flex align-items-center gap-3">
      <RowImage image={download.image} />
      <div className="flex-grow-1">
        <div className="fw-semibold">{download.name}</div>
        <div className="small text-muted">{download.serverName || t('modals.downloads.unknownServer')}</div>
        <div className="progress my-1" role="progressbar" aria-valuenow={download.progress} aria-valuemin={0} aria-valuemax={100}>
          <div className="progress-bar" style={{ width: `${download.progress ?? 0}%` }} />
        </div>
        <div className="small">{step}</div>
      </div>
      <div className="small text-nowrap">{downloadFigures(download, now, t)}</div>
    </li>
  );
}

function FinishedRow({ row, onRemove }: { row: FinishedDownload; onRemove: () => void }) {
  const { t } = useTranslation();
  return (
    <li className="list-group-item download-row d-flex align-items-center gap-3">
      <RowImage image={row.image} />
      <div className="flex-grow-1">
        <div className="fw-semibold">{row.name}</div>
        <div className="small text-muted">{row.serverName}</div>
        <div className="small text-muted">{completedAtText(row.completedAt)}</div>
      </div>
      <button type="button" className="btn btn-sm btn-outline-secondary" aria-label={t('modals.downloads.removeFinished')} title={t('modals.downloads.removeFinished')} onClick={onRemove}>
        <i className="bi bi-x-lg" />
      </button>
    </li>
  );
}

const suppress = (e: SyntheticEvent) => e.preventDefault();

export function DownloadsModal({ show, onClose, initialTab = 'ongoing' }: { show: boolean; onClose: () => void; initialTab?: DownloadsTab }) {
  const { t } = useTranslation();
  const { downloads, activeDownloadsCount, finishedDownloads, removeFinishedDownload } = useDownloads();
  const [tab, setTab] = useState<DownloadsTab>(initialTab);
  const now = useNow(show && tab === 'ongoing');

  useEffect(() => {
    if (show) setTab(initialTab);
  }, [show, initialTab]);

  useEffect(() => {
    if (!show) return undefined;
    const onOpen = (event: Event) => {
      const wanted = (event as CustomEvent<{ tab?: unknown }>).detail?.tab;
      if (wanted === 'ongoing' || wanted === 'finished') setTab(wanted);
    };
    window.addEventListener('openDownloadsModal', onOpen);
    return () => window.removeEventListener('openDownloadsModal', onOpen);
  }, [show]);


  const content = useRef<HTMLDivElement>(null);
  useLayer(show, { onClose, ref: content, takeFocus: true });

  if (!show) return null;
  const ongoing = Object.values(downloads);
  return (
    <div className="modal-overlay">
      <div
        className="modal d-block"
        role="dialog"
        aria-modal="true"
        aria-labelledby="downloads-modal-title"
        onMouseDown={(e) => !(e.target as Element).closest('.modal-content') && onClose()}
      >
        <div className="modal-dialog modal-dialog-centered modal-lg">
          <div className="modal-content rounded-0 downloads-modal" ref={content}>
            <div className="modal-header">
              <h5 className="modal-title" id="downloads-modal-title">
                {t('modals.downloads.title')}
              </h5>
              <button type="button" className="btn-close" aria-label={t('common.close')} onClick={onClose} />
            </div>
            <div className="modal-body" onCopy={suppress} onCut={suppress} onDragStart={suppress}>
              <ul className="nav nav-tabs mb-3" role="tablist">
                {(['ongoing', 'finished'] as const).map((name) => (
                  <li className="nav-item" key={name} role="presentation">
                    <button type="button" role="tab" aria-selected={tab === name} className={`nav-link ${tab === name ? 'active' : ''}`} onClick={() => setTab(name)}>
                      {t(`modals.downloads.${name}`)}
                      {name === 'ongoing' && activeDownloadsCount > 0 && <span className="badge bg-primary ms-2">{activeDownloadsCount}</span>}
                    </button>
                  </li>
                ))}
              </ul>
              {tab === 'ongoing' ? (
                ongoing.length === 0 ? (
                  <p className="text-muted">{t('modals.downloads.noDownloads')}</p>
                ) : (
                  <ul className="list-group">
                    {ongoing.map((d) => (
                      <OngoingRow key={d.id} download={d} now={now} />
                    ))}
                  </ul>
                )
              ) : finishedDownloads.length === 0 ? (
                <p className="text-muted">{t('modals.downloads.noFinishedDownloads')}</p>
              ) : (
                <ul className="list-group">
                  {finishedDownloads.map((row) => (
                    <FinishedRow key={row.id} row={row} onRemove={() => removeFinishedDownload(row.id)} />
                  ))}
                </ul>
              )}
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}

export default DownloadsModal;
