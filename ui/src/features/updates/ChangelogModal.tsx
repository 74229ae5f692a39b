import { useCallback, useEffect, useState } from 'react';
import { siteLink } from '../../app/siteLinks';
import { AppConfig } from '../../bridge/appConfig';
import { Modal } from '../../components/Modal';
import { useTranslation } from '../../i18n/TranslationProvider';
import { openExternalLink } from '../../shell/openExternalLink';
import { fetchReleases, type ChangelogRelease } from './changelog';
import './changelog.css';

// Loaded once per page life; an empty or failed load is tried again the next time the dialog opens.
let loadedReleases: ChangelogRelease[] = [];

async function changelogBase(): Promise<string> {
  try {
    const base = await AppConfig.getBackendUrl();
    if (base) return base;
  } catch {
    // Falls through to the site.
  }
  return siteLink('');
}

export function ChangelogModal({ show, onClose }: { show: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const [releases, setReleases] = useState<ChangelogRelease[]>(loadedReleases);
  const [loading, setLoading] = useState(false);
  const [failed, setFailed] = useState(false);

  const load = useCallback(async () => {
    setLoading(true);
    setFailed(false);
    try {
      const list = await fetchReleases(await changelogBase());
      loadedReleases = list;
      setReleases(list);
    } catch (error) {
      console.error('[Changelog] Failed to fetch releases:', error);
      setFailed(true);
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    if (show && loadedReleases.length === 0) void load();
  }, [show, load]);

  return (
    <Modal
      show={show}
      title={t('modals.changelog.title')}
      onClose={onClose}
      size="lg"
      className="changelog-modal"
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            {t('common.close')}
          </button>
          <button type="button" className="btn btn-primary" onClick={() => void openExternalLink(siteLink('/changelog'))}>
            {t('modals.changelog.fullChangelog')}
          </button>
        </>
      }
    >
      {loading ? (
        <div className="d-flex justify-content-center py-4">
          <div className="spinner-border" role="status">
            <span className="visually-hidden">{t('common.loading')}</span>
          </div>
        </div>
      ) : releases.length === 0 ? (
        <div className="text-center py-3">
          <p>{t('modals.changelog.unavailable')}</p>
          {failed && (
            <button type="button" className="btn btn-secondary btn-sm" onClick={() => void load()}>
              {t('common.refresh')}
            </button>
          )}
        </div>
      ) : (
        releases.map((release) => (
          <section key={String(release.id)} className="changelog-release">
            <div className="d-flex justify-content-between align-items-baseline">
              <h5>{release.version}</h5>
              <small className="text-muted">{release.date}</small>
            </div>
            <ul>
              {release.changes.map((change, index) => (
                <li key={index}>{change.description}</li>
              ))}
            </ul>
          </section>
        ))
      )}
    </Modal>
  );
}
