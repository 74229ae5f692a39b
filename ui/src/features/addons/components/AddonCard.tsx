import { memo, type MouseEvent } from 'react';
import { postTypeVersionLabel } from '../../../engine/catalog/postTypes';
import type { CatalogAddon } from '../../../engine/catalog/types';
import { addonTitle, categoryLabels, formatDate, formatInstalls } from '../logic/text';
import type { Tr } from '../text';
import AddonImage from '../../../components/AddonImage';

export interface CardProps {
  addon: CatalogAddon;
  view: 'default' | 'simple' | 'grid';
  installed: boolean;
  installing: { step?: string; progress?: number } | null;
  locked: boolean;
  author: string;
  // The poster's picture, shown beside the author where one is known.
  avatar?: string;
  serverBadge?: string | null;
  tr: Tr;
  onInstall: (addon: CatalogAddon, e: MouseEvent) => void;
  onOpen: (addon: CatalogAddon) => void;
  onContextMenu: (addon: CatalogAddon, e: MouseEvent) => void;
}

function source(addon: CatalogAddon): { icon: string; label: string } {
  const link = String(addon.custom_fields?.website_link ?? '').toLowerCase();
  if (link.includes('github.com')) return { icon: 'bi-github', label: 'GitHub' };
  if (link.includes('curseforge.com') || addon['downloadSource'] === 'curseforge') return { icon: 'bi-fire', label: 'CurseForge' };
  return { icon: '', label: 'Kestrova' };
}

// Memoised: an install's progress re-renders the page many times a second, and only the card whose
// props changed needs to follow (the pages pass handlers that keep their identity).
export const AddonCard = memo(function AddonCard(p: CardProps) {
  const { addon, tr } = p;
  const title = addonTitle(addon);
  const cats = categoryLabels(addon);
  const button = (
    <button
      type="button"
      className={`btn btn-sm ${p.installed ? 'btn-outline-secondary' : 'btn-primary'} addon-install-button`}
      disabled={p.installed || !!p.installing || p.locked}
      onClick={(e) => {
        e.stopPropagation();
        p.onInstall(addon, e);
      }}
    >
      {p.installing ? tr('addons.installing', 'Installing...') : p.installed ? tr('addons.installed', 'Installed') : tr('addons.install', 'Install')}
    </button>
  );
  const common = {
    'data-addon-id': addon.id,
    onClick: () => p.onOpen(addon),
    onContextMenu: (e: MouseEvent) => {
      e.preventDefault();
      p.onContextMenu(addon, e);
    },
  };
  if (p.view === 'simple') {
    return (
      <tr className="addon-row-simple" {...common}>
        <td>
          <AddonImage src={addon.featured_image} alt="" className="addon-thumb-sm" /> <span className="addon-title">{title}</span>{' '}
          <small className="text-muted">{p.author}</small>
        </td>
        <td>{button}</td>
        <td>{formatInstalls(addon.custom_fields?.['installs'])}</td>
        <td>{cats[0] ?? ''}{cats.length > 1 ? ` +${cats.length - 1}` : ''}</td>
      </tr>
    );
  }
  if (p.view === 'grid') {
    return (
      <div className="addon-card addon-card-grid" {...common}>
        <AddonImage src={addon.featured_image} alt={title} className="addon-card-image" />
        <div className="addon-title">{title}</div>
        <small className="text-muted">{p.author}</small>
        <small>{formatInstalls(addon.custom_fields?.['installs'])}</small>
        {button}
      </div>
    );
  }
  const src = source(addon);
  const version = postTypeVersionLabel(addon['post_type']);
  return (
    <div className="addon-card" {...common}>
      <AddonImage src={addon.featured_image} alt={title} className="addon-card-image" />
      <div className="addon-card-body">
        <div className="addon-title">{title}</div>
        {p.author && (
          <small className="text-muted">
            {p.avatar && <AddonImage src={p.avatar} fallbackSrc="public/no-avatar.jpg" alt="" className="avatar-xs" />} {tr('addons.by', 'by')} {p.author}
          </small>
        )}
        {p.installing ? (
          <div className="addon-progress">
            <small className="addon-progress-text">
              <span className="text-truncate">{p.installing.step}</span>
              <span className="addon-progress-percent">{Math.round(p.installing.progress ?? 0)}%</span>
            </small>
            <div className="progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(p.installing.progress ?? 0)}>
              <div className="progress-bar" style={{ width: `${p.installing.progress ?? 0}%` }} />
            </div>
          </div>
        ) : (
          <p className="addon-summary">{String(addon.custom_fields?.summary ?? '')}</p>
        )}
        <div className="addon-meta">
          {p.serverBadge && <span className="badge text-bg-info">{p.serverBadge}</span>}
          <span title={src.label}>{src.icon ? <i className={`bi ${src.icon}`} /> : <img src="public/icon-shield.png" alt={src.label} width={14} />}</span>
          <span>
            <i className="bi bi-download" /> {formatInstalls(addon.custom_fields?.['installs'])}
          </span>
          {version && <span className="addon-version-label">{version}</span>}
          <span>{formatDate(addon.custom_fields?.['post_modified'])}</span>
          {cats.slice(0, 3).map((c) => (
            <span key={c} className="badge text-bg-secondary">
              {c}
            </span>
          ))}
          {cats.length > 3 && <span className="badge text-bg-secondary" title={cats.slice(3).join(', ')}>+{cats.length - 3}</span>}
        </div>
      </div>
      {button}
    </div>
  );
});
