import { useEffect, useMemo, useState } from 'react';
import { Modal } from '../../../components/Modal';
import type { CatalogAddon } from '../../../engine/catalog/types';
import { fetchPublicUser, type PublicUser } from '../backend';
import AddonImage from '../../../components/AddonImage';
import { DetailsTabs, InstallAction } from '../components/AddonDetailsParts';
import AddonImageSwiper from '../../../components/AddonImageSwiper';
import { ImageViewer } from '../../../components/ImageViewer';
import { OutsideHtml } from '../../../components/OutsideHtml';
import { CHANGELOG_PAGE, parseChangelog } from '../logic/changelog';
import { addonOwner, developerIds, lookUpDevelopers, NO_AVATAR } from '../logic/developers';
import { addonContent, addonTitle, categoryLabels } from '../logic/text';
import type { Tr } from '../text';

type Tab = 'description' | 'images' | 'changelog' | 'developers';

export default function AddonModal(p: { show: boolean; onHide: () => void; addon: CatalogAddon; loading?: boolean; installedAddon: CatalogAddon | null; installing: { step?: string; progress?: number } | null; installLocked: boolean; onInstall: (a: CatalogAddon) => void; onReinstall: (a: CatalogAddon) => void; tr: Tr }) {
  const { addon, tr } = p;
  const [tab, setTab] = useState<Tab>('description');
  const [shown, setShown] = useState(CHANGELOG_PAGE);
  const [devs, setDevs] = useState<PublicUser[] | null>(null);
  const [viewer, setViewer] = useState<number | null>(null);
  useEffect(() => (setTab('description'), setShown(CHANGELOG_PAGE)), [addon, p.show]);

  const fields = (addon.custom_fields ?? {}) as Record<string, unknown>;
  const shots = Array.isArray(fields['screenshots']) && fields['screenshots'].length > 0 ? (fields['screenshots'] as unknown[]).map((s) => (typeof s === 'string' ? s : String((s as { url?: string })?.url ?? ''))).filter(Boolean) : addon.featured_image ? [addon.featured_image] : [];
  const changelog = useMemo(() => parseChangelog(fields['changelog']), [fields]);
  const cats = categoryLabels(addon);
  const owner = addonOwner(addon as Record<string, unknown>);
  const site = String(fields['website_link'] ?? '').trim();

  useEffect(() => {
    if (tab !== 'developers' || devs) return;
    void lookUpDevelopers(developerIds(addon as Record<string, unknown>), fetchPublicUser).then(setDevs);
  }, [tab, devs, addon]);

  // A mouse press outside the dialog closes it, unless the image viewer is open.
  useEffect(() => {
    if (!p.show) return;
    const onPress = (e: globalThis.MouseEvent) => {
      const target = e.target as Element | null;
      if (viewer !== null || !target?.closest) return;
      const dialog = target.closest('[role="dialog"]');
      if (dialog?.classList.contains('addon-details') && !target.closest('.modal-content')) p.onHide();
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [viewer, p]);

  const tabs: Array<[Tab, string]> = [['description', tr('addons.description', 'Description')]];
  if (shots.length) tabs.push(['images', tr('addons.images', 'Images')]);
  tabs.push(['changelog', tr('addons.changelog', 'Changelog')], ['developers', tr('addons.developers', 'Developers')]);

  return (
    <Modal show={p.show} size="xl" title={addonTitle(addon)} onClose={p.onHide} className="addon-details">
      <div className="d-flex gap-3 align-items-start">
        <AddonImage src={addon.featured_image} alt={addonTitle(addon)} className="addon-details-image" />
        <div className="me-auto">
          {cats.length === 0 ? <small>{tr('addons.noCategories', 'No categories available')}</small> : cats.slice(0, 3).map((c) => <span key={c} className="badge text-bg-secondary me-1">{c}</span>)}
          {cats.length > 3 && <span className="badge text-bg-secondary" title={cats.slice(3).join(', ')}>+{cats.length - 3}</span>}
        </div>
        <InstallAction installing={p.installing} locked={p.installLocked} installed={!!p.installedAddon} onInstall={() => p.onInstall(addon)} onReinstall={() => p.onReinstall(addon)} tr={tr} />
      </div>
      <DetailsTabs tabs={tabs} active={tab} onSelect={setTab} sourceUrl={site} tr={tr} />
      {p.loading && (
        <div className="d-flex justify-content-center my-3">
          <div className="spinner-border spinner-border-sm" role="status" aria-label={tr('common.loading', 'Loading...')} />
        </div>
      )}
      {tab === 'description' && <OutsideHtml html={addonContent(addon)} className="addon-description" />}
      {tab === 'images' && <AddonImageSwiper images={shots} onImageClick={(img) => setViewer(Math.max(0, shots.indexOf(img)))} />}
      {tab === 'changelog' && (
        <div className="addon-changelog">
          {changelog.length === 0 && <p>{tr('addons.noChangelogAvailable', 'No changelog available.')}</p>}
          {changelog.slice(0, shown).map((entry, i) => (
            <details key={`${entry.version}-${i}`} open={i === 0}>
              <summary>
                {entry.version} {entry.date && <small className="text-muted">{entry.date}</small>}
              </summary>
              {entry.html ? <OutsideHtml html={entry.html} /> : <p>{tr('addons.noChangelogAvailable', 'No changelog available.')}</p>}
            </details>
          ))}
          {shown < changelog.length && (
            <button type="button" className="btn btn-outline-light btn-sm" onClick={() => setShown((s) => s + CHANGELOG_PAGE)}>
              {tr('addons.loadMore', 'Load More')}
            </button>
          )}
        </div>
      )}
      {tab === 'developers' && (
        <div className="addon-developers">
          <div className="d-flex align-items-center gap-2">
            <AddonImage src={owner.avatar} fallbackSrc={NO_AVATAR} alt="" className="avatar-sm" /> {owner.name || tr('common.unknown', 'Unknown')} <small>({tr('addons.owner', 'Owner')})</small>
          </div>
          {devs === null ? <div className="spinner-border spinner-border-sm" role="status" /> : devs.length === 0 ? <p>{tr('addons.noAdditionalDevelopers', 'No additional developers available.')}</p> : devs.map((d) => (
            <div key={d.id ?? d.display_name} className="d-flex align-items-center gap-2">
              <AddonImage src={d.avatar_url} fallbackSrc={NO_AVATAR} alt="" className="avatar-sm" /> {d.display_name}
            </div>
          ))}
        </div>
      )}
      {viewer !== null && <ImageViewer images={shots} at={viewer} onClose={() => setViewer(null)} />}
    </Modal>
  );
}
