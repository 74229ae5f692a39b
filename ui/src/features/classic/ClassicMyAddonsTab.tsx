// The installed CurseForge addons of a classic client: status, updates, folders and sharing.
import { useMemo, useState, type MouseEvent } from 'react';
import { slotKeyOf, type InstalledClassicAddon } from '../../engine/classic';
import AddonImage from '../../components/AddonImage';
import BulkDeleteConfirm from '../addons/components/BulkDeleteConfirm';
import SelectionBar from '../addons/components/SelectionBar';
import ShareMenu from '../addons/components/ShareMenu';
import FolderBadges from '../addons/components/FolderBadges';
import FolderBar from '../addons/components/FolderBar';
import type { AddonFolder } from '../addons/logic/grouping';
import type { Tr } from '../addons/text';
import { shownVersion, type ClassicRow } from './myAddonsRows';

export interface ClassicMyAddonsTabProps {
  rows: ClassicRow[];
  totalCount: number;
  folders: AddonFolder[];
  folderIdsOf: (uniqueId: string) => string[];
  countOf: (folderId: string) => number;
  onReorderFolders: (ids: string[]) => void;
  selectedFolder: string;
  onSelectFolder: (id: string) => void;
  onEditFolder: (folder: AddonFolder | null) => void;
  onDeleteFolder: (folder: AddonFolder) => void;
  search: string;
  onSearch: (text: string) => void;
  updates: ReadonlySet<string>;
  queued: ReadonlySet<string>;
  leaving: ReadonlySet<string>;
  slots: Record<string, { step?: string; progress?: number }>;
  updateAllDisabled: boolean;
  tr: Tr;
  onUpdateAll: () => void;
  onUpdate: (addon: InstalledClassicAddon) => void;
  onReinstall: (addon: InstalledClassicAddon) => void;
  onDelete: (addon: InstalledClassicAddon) => void;
  onDeleteSelected: (addons: InstalledClassicAddon[]) => void;
  onOpen: (addon: InstalledClassicAddon) => void;
  onContextMenu: (addon: InstalledClassicAddon, e: MouseEvent, fromButton?: boolean) => void;
  onExport: () => void;
  onImport: () => void;
  onRefresh: () => void;
}

export default function ClassicMyAddonsTab(p: ClassicMyAddonsTabProps) {
  const { tr } = p;
  const [picked, setPicked] = useState<ReadonlySet<string>>(new Set());
  const [confirmDelete, setConfirmDelete] = useState<InstalledClassicAddon[] | null>(null);
  // Only rows still listed count as selected (a refresh may have removed some).
  const keys = useMemo(() => p.rows.map(([key]) => key), [p.rows]);
  const selected = keys.filter((k) => picked.has(k));
  const allSelected = keys.length > 0 && selected.length === keys.length;
  const toggle = (key: string) => setPicked((old) => (old.has(key) ? new Set([...old].filter((k) => k !== key)) : new Set([...old, key])));
  const updatable = p.rows.filter(([key, a]) => p.updates.has(key) && !a.disableUpdates).length;

  const status = (key: string, addon: InstalledClassicAddon) => {
    const slot = p.slots[slotKeyOf(addon.id)];
    if (addon.disableUpdates) return <span className="text-muted" title={tr('addons.updatesDisabledTooltip', 'Updates are disabled for this addon')}>{tr('addons.updatesDisabled', 'Disabled')}</span>;
    if (slot) return <span className="install-step">{slot.step} {slot.progress ?? 0}%</span>;
    if (p.queued.has(key)) return <span>{tr('addons.queued', 'Queued')}</span>;
    if (p.updates.has(key))
      return (
        <button type="button" className="btn btn-sm btn-success" onClick={() => p.onUpdate(addon)}>
          {tr('addons.update', 'Update')}
        </button>
      );
    if (addon.corrupted)
      return (
        <button type="button" className="btn btn-sm btn-warning" onClick={() => p.onReinstall(addon)}>
          {tr('addons.reinstall', 'Reinstall')}
        </button>
      );
    return <span className="text-success">{tr('addons.updated', 'Updated')}</span>;
  };

  return (
    <div className="classic-my-addons my-addons">
      <div className="my-addons-toolbar d-flex gap-2 align-items-center mb-3">
        <button type="button" className="btn btn-primary btn-sm update-all-button" disabled={updatable === 0 || p.updateAllDisabled} onClick={p.onUpdateAll}>
          {tr('addons.updateAll', 'Update All')} ({updatable})
        </button>
        <ShareMenu onExport={p.onExport} onImport={p.onImport} tr={tr} />
        <button type="button" className="btn btn-outline-light btn-sm" onClick={() => p.onEditFolder(null)}>
          <i className="bi bi-folder-plus" /> {tr('addonFolders.createFolder', 'Create Folder')}
        </button>
        <input type="search" className="form-control form-control-sm my-addons-search" placeholder={tr('addons.searchPlaceholder', 'Search addons...')} value={p.search} onChange={(e) => p.onSearch(e.target.value)} />
        <button type="button" className="btn btn-outline-light btn-sm" title={tr('addons.refreshAddons', 'Refresh addons')} aria-label={tr('addons.refreshAddons', 'Refresh addons')} onClick={p.onRefresh}>
          <i className="bi bi-arrow-clockwise" />
        </button>
      </div>
      {selected.length > 0 && (
        <SelectionBar
          count={selected.length}
          onDelete={() => setConfirmDelete(p.rows.filter(([key]) => picked.has(key)).map(([, a]) => a))}
          onClear={() => setPicked(new Set())}
          tr={tr}
        />
      )}
      {confirmDelete && (
        <BulkDeleteConfirm
          count={confirmDelete.length}
          onCancel={() => setConfirmDelete(null)}
          onConfirm={() => {
            p.onDeleteSelected(confirmDelete);
            setPicked(new Set());
            setConfirmDelete(null);
          }}
          tr={tr}
        />
      )}
      <FolderBar folders={p.folders} selectedFolder={p.selectedFolder} countOf={p.countOf} onSelectFolder={p.onSelectFolder} onEditFolder={p.onEditFolder} onDeleteFolder={p.onDeleteFolder} onReorderFolders={p.onReorderFolders} tr={tr} />
      {p.rows.length === 0 ? (
        <p className="text-muted">{tr('addons.noAddonsFound', 'No addons found')}</p>
      ) : (
        <table className="table table-dark align-middle my-addons-table">
          <colgroup>
            <col className="my-addons-col-select" />
            <col />
            <col className="my-addons-col-version" />
            <col className="my-addons-col-status" />
            <col className="my-addons-col-actions" />
          </colgroup>
          <thead>
            <tr>
              <th>
                <input type="checkbox" className="form-check-input" aria-label={tr('addons.selectAll', 'Select all')} checked={allSelected} onChange={() => setPicked(allSelected ? new Set() : new Set(keys))} />
              </th>
              <th>{tr('addons.table.name', 'Name')}</th>
              <th>{tr('addons.version', 'Version')}</th>
              <th>{tr('addons.table.status', 'Status')}</th>
              <th>{tr('addons.table.actions', 'Actions')}</th>
            </tr>
          </thead>
          <tbody>
            {p.rows.map(([key, addon]) => (
              <tr
                key={key}
                data-addon-id={key}
                className={`my-addon-row ${p.leaving.has(String(addon.id)) ? 'leaving' : ''}`}
                onClick={() => p.onOpen(addon)}
                onContextMenu={(e) => (e.preventDefault(), p.onContextMenu(addon, e))}
              >
                <td onClick={(e) => e.stopPropagation()}>
                  <input type="checkbox" className="form-check-input" aria-label={tr('addons.selectAddon', 'Select {{name}}', { name: addon.title })} checked={picked.has(key)} onChange={() => toggle(key)} />
                </td>
                <td>
                  <AddonImage src={addon.featured_image} alt="" className="addon-thumb-sm me-2" />
                  <span className="addon-title">{addon.title}</span>
                  {addon.author && <small className="text-muted"> {tr('addons.by', 'by')} {addon.author}</small>}
                  <FolderBadges ids={p.folderIdsOf(String(addon.id))} folders={p.folders} />
                </td>
                <td className="addon-version">{shownVersion(addon)}</td>
                <td onClick={(e) => e.stopPropagation()}>{status(key, addon)}</td>
                <td onClick={(e) => e.stopPropagation()}>
                  <button type="button" className="btn btn-sm btn-link text-danger" aria-label={tr('common.delete', 'Delete')} title={tr('common.delete', 'Delete')} onClick={() => p.onDelete(addon)}>
                    <i className="bi bi-trash" />
                  </button>
                  <button type="button" className="btn btn-sm btn-link" aria-label={tr('contextMenu.moreOptions', 'More options')} onClick={(e) => p.onContextMenu(addon, e, true)}>
                    <i className="bi bi-three-dots-vertical" />
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
