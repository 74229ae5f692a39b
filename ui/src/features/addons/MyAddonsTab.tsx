import { useState, type MouseEvent } from 'react';
import type { CatalogAddon } from '../../engine/catalog/types';
import type { InstalledAddonEntry } from '../../engine/scan/types';
import AddonImage from '../../components/AddonImage';
import BulkDeleteConfirm from './components/BulkDeleteConfirm';
import SelectionBar from './components/SelectionBar';
import ShareMenu from './components/ShareMenu';
import FolderBadges from './components/FolderBadges';
import FolderBar from './components/FolderBar';
import type { AddonFolder } from './logic/grouping';
import { addonUniqueId, hasVariations, nestedChildren, ownKeyOf } from './logic/nested';
import { addonTitle } from './logic/text';
import { rowStatus, type RowStatus } from './logic/updateState';
import type { Tr } from './text';

export interface MyAddonsProps {
  rows: InstalledAddonEntry[];
  installed: Record<string, InstalledAddonEntry>;
  folders: AddonFolder[];
  folderIdsOf: (uniqueId: string) => string[];
  folderCount: (folderId: string) => number;
  selectedFolder: string;
  onSelectFolder: (id: string) => void;
  onEditFolder: (folder: AddonFolder | null) => void;
  onDeleteFolder: (folder: AddonFolder) => void;
  onReorderFolders: (ids: string[]) => void;
  search: string;
  onSearch: (text: string) => void;
  selected: ReadonlySet<string>;
  onSelectedChange: (ids: Set<string>) => void;
  updateAllCount: number;
  updateAllDisabled: boolean;
  queued: ReadonlySet<string>;
  slotOf: (addon: CatalogAddon) => { step?: string; progress?: number } | null;
  leaving: ReadonlySet<string>;
  scanning: boolean;
  highlight: boolean;
  authorOf: (a: CatalogAddon) => string;
  avatarOf?: (a: CatalogAddon) => string;
  tr: Tr;
  onUpdateAll: () => void;
  onUpdate: (a: InstalledAddonEntry) => void;
  onDelete: (a: InstalledAddonEntry) => void;
  onDeleteSelected: (list: InstalledAddonEntry[]) => void;
  onMoveSelected: (list: InstalledAddonEntry[]) => void;
  onOpen: (a: InstalledAddonEntry) => void;
  onContextMenu: (a: CatalogAddon, e: MouseEvent, fromButton?: boolean) => void;
  onSwitchVariation: (a: InstalledAddonEntry) => void;
  onExport: () => void;
  onImport: () => void;
  onInstallFromGitHub: () => void;
  onRefresh: () => void;
}

function statusLabel(s: RowStatus, tr: Tr): string {
  switch (s.kind) {
    case 'disabled':
      return tr('addons.updatesDisabled', 'Disabled');
    case 'update':
      return tr('addons.update', 'Update');
    case 'queued':
      return tr('addons.queued', 'Queued');
    case 'installing':
      return `${s.step} ${Math.round(s.progress)}%`;
    default:
      return tr('addons.updated', 'Updated');
  }
}

export default function MyAddonsTab(p: MyAddonsProps) {
  const { tr } = p;
  const selected = p.selected;
  const setSelected = p.onSelectedChange;
  const [openNested, setOpenNested] = useState<string | null>(null);
  const [confirmDelete, setConfirmDelete] = useState<InstalledAddonEntry[] | null>(null);
  const ids = p.rows.map(addonUniqueId);
  const allSelected = ids.length > 0 && ids.every((id) => selected.has(id));
  const toggle = (id: string) => {
    const next = new Set(selected);
    if (!next.delete(id)) next.add(id);
    setSelected(next);
  };
  // The bar counts and acts on the selected rows that are shown.
  const acting = p.rows.filter((r) => selected.has(addonUniqueId(r)));
  const showBar = p.folders.length > 0 || p.selectedFolder !== 'all';

  return (
    <div className={`my-addons ${p.highlight ? 'my-addons-refreshed' : ''}`}>
      <div className="my-addons-toolbar" role="toolbar" aria-label={tr('serverPage.myAddons', 'My Addons')}>
        <button type="button" className="btn btn-primary btn-sm update-all-button" disabled={p.updateAllCount === 0 || p.updateAllDisabled} onClick={p.onUpdateAll}>
          {tr('addons.updateAll', 'Update All')} ({p.updateAllCount})
        </button>
        <ShareMenu onExport={p.onExport} onImport={p.onImport} tr={tr} />
        <button type="button" className="btn btn-outline-light btn-sm" onClick={p.onInstallFromGitHub}>
          <i className="bi bi-github" /> {tr('addons.installFromGitHub', 'Install from GitHub')}
        </button>
        <button type="button" className="btn btn-outline-light btn-sm" onClick={() => p.onEditFolder(null)}>
          <i className="bi bi-folder-plus" /> {tr('addonFolders.createFolder', 'Create Folder')}
        </button>
        <input type="search" className="form-control form-control-sm my-addons-search" placeholder={tr('addons.searchPlaceholder', 'Search addons...')} value={p.search} onChange={(e) => p.onSearch(e.target.value)} />
        <button type="button" className="btn btn-outline-light btn-sm" aria-label={tr('addons.refreshAddons', 'Refresh addons')} onClick={p.onRefresh}>
          <i className={`bi bi-arrow-clockwise ${p.scanning ? 'spin' : ''}`} />
        </button>
      </div>
      {showBar && (
        <FolderBar
          folders={p.folders}
          selectedFolder={p.selectedFolder}
          countOf={p.folderCount}
          onSelectFolder={p.onSelectFolder}
          onEditFolder={p.onEditFolder}
          onDeleteFolder={p.onDeleteFolder}
          onReorderFolders={p.onReorderFolders}
          tr={tr}
        />
      )}
      {acting.length > 0 && (
        <SelectionBar count={acting.length} onDelete={() => setConfirmDelete(acting)} onClear={() => setSelected(new Set())} tr={tr}>
          {p.folders.length > 0 && (
            <button type="button" className="btn btn-outline-light btn-sm" onClick={() => p.onMoveSelected(acting)}>
              <i className="bi bi-folder-plus" /> {tr('contextMenu.addToFolder', 'Add to folder')}
            </button>
          )}
        </SelectionBar>
      )}
      {confirmDelete && (
        <BulkDeleteConfirm
          count={confirmDelete.length}
          onCancel={() => setConfirmDelete(null)}
          onConfirm={() => {
            p.onDeleteSelected(confirmDelete);
            setSelected(new Set());
            setConfirmDelete(null);
          }}
          tr={tr}
        />
      )}
      <table className="table table-dark my-addons-table">
        <colgroup>
          <col className="my-addons-col-select" />
          <col />
          <col className="my-addons-col-status" />
          <col className="my-addons-col-actions" />
        </colgroup>
        <thead>
          <tr>
            <th>
              <input type="checkbox" className="form-check-input" aria-label={tr('addons.selectAll', 'Select all')} checked={allSelected} onChange={() => setSelected(allSelected ? new Set() : new Set(ids))} />
            </th>
            <th>{tr('addons.table.name', 'Name')}</th>
            <th>{tr('addons.table.status', 'Status')}</th>
            <th>{tr('addons.table.actions', 'Actions')}</th>
          </tr>
        </thead>
        <tbody>
          {p.rows.map((row) => {
            const id = addonUniqueId(row);
            const status = rowStatus(row, { queued: p.queued.has(id), installing: p.slotOf(row) });
            const nested = nestedChildren(row, p.installed);
            return (
              <tr key={id} data-addon-row={id} className={`my-addon-row ${p.leaving.has(id) ? 'leaving' : ''}`} onClick={() => !row.repoImport && p.onOpen(row)} onContextMenu={(e) => (e.preventDefault(), p.onContextMenu(row, e))}>
                <td onClick={(e) => e.stopPropagation()}>
                  <input type="checkbox" className="form-check-input" aria-label={tr('addons.selectAddon', 'Select {{name}}', { name: addonTitle(row) })} checked={selected.has(id)} onChange={() => toggle(id)} />
                </td>
                <td>
                  <AddonImage src={row.featured_image} alt="" className="addon-thumb-sm" /> <span className="addon-title">{addonTitle(row)}</span>
                  {p.authorOf(row) && (
                    <small className="text-muted">
                      {' '}
                      {p.avatarOf && <AddonImage src={p.avatarOf(row)} fallbackSrc="public/no-avatar.jpg" alt="" className="avatar-xs" />} {tr('addons.by', 'by')} {p.authorOf(row)}
                    </small>
                  )}
                  <small className="ms-2 addon-version">{row.localVersion}</small>
                  <FolderBadges ids={p.folderIdsOf(id)} folders={p.folders} />
                  {openNested === id && (
                    <ul className="nested-list">
                      {nested.map((n) => (
                        <li key={ownKeyOf(p.installed, n)}>{addonTitle(n)}</li>
                      ))}
                    </ul>
                  )}
                </td>
                <td onClick={(e) => e.stopPropagation()}>
                  {status.kind === 'update' ? (
                    <button type="button" className="btn btn-success btn-sm addon-update-button" onClick={() => p.onUpdate(row)}>
                      {statusLabel(status, tr)}
                    </button>
                  ) : (
                    <span className={`addon-status addon-status-${status.kind}`} title={status.kind === 'disabled' ? tr('addons.updatesDisabledTooltip', 'Updates are disabled for this addon') : undefined}>
                      {statusLabel(status, tr)}
                    </span>
                  )}
                </td>
                <td onClick={(e) => e.stopPropagation()}>
                  {nested.length > 0 && (
                    <button type="button" className="btn btn-sm btn-link" aria-label={tr('addons.showDependencies', 'Show dependencies')} onClick={() => setOpenNested(openNested === id ? null : id)}>
                      <i className="bi bi-diagram-3" />
                    </button>
                  )}
                  {hasVariations(row) && (
                    <button type="button" className="btn btn-sm btn-link" aria-label={tr('addons.switchVariation', 'Switch variation')} onClick={() => p.onSwitchVariation(row)}>
                      <i className="bi bi-shuffle" />
                    </button>
                  )}
                  <button type="button" className="btn btn-sm btn-link text-danger" aria-label={tr('common.delete', 'Delete')} onClick={() => p.onDelete(row)}>
                    <i className="bi bi-trash" />
                  </button>
                  <button type="button" className="btn btn-sm btn-link" aria-label={tr('contextMenu.moreOptions', 'More options')} onClick={(e) => p.onContextMenu(row, e, true)}>
                    <i className="bi bi-three-dots-vertical" />
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {p.rows.length === 0 && !p.scanning && <p className="text-muted">{tr('addons.noAddonsFound', 'No addons found')}</p>}
    </div>
  );
}
