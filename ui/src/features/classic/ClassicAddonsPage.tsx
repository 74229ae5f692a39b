// The addons page of classic clients: installed CurseForge addons and the CurseForge browser.
import { Suspense, lazy, useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { useShowToast } from '../../app/toasts/Toasts';
import { commands } from '../../bridge/commands';
import { nativeBridge } from '../../bridge/facade';
import { pathJoin } from '../../bridge/paths';
import { isPathInside, resolveAddonsFolder } from '../../engine/addonsFolder';
import {
  checkInstalledClassicAddons,
  classicInstaller,
  curseForgeService,
  deleteClassicAddon,
  foldersOfClassicAddon,
  gameFolderFromPath,
  modOfInstalled,
  slotKeyOf,
  versionEntryOf,
  DEFAULT_IMAGE,
  type ClassicContext,
  type ClassicMod,
  type CurseForgeMod,
  type InstalledClassicAddon,
  type InstalledClassicMap,
} from '../../engine/classic';
import type { CatalogAddon } from '../../engine/catalog/types';
import { runExclusive } from '../../engine/install-queue/AddonInstallQueue';
import { purgeStaleUndo, undoRegistry } from '../../engine/install/undoRegistry';
import { openExternalLink } from '../../shell/openExternalLink';
import { useDownloads } from '../downloads/DownloadsProvider';
import { useInstallSlots } from '../downloads/useInstallSlots';
import * as Prefs from '../addons/BrowsePreferences';
import { AddonContextMenu, type MenuItem } from '../addons/components/AddonContextMenu';
import type { AddonFolder } from '../addons/logic/grouping';
import { useTr } from '../addons/text';
import { folderMoveText, saveFolderDialog } from '../addons/folderActions';
import { useAddonFolders } from '../addons/useAddonFolders';
import { flyToDownloads } from '../addons/installFlight';
import '../addons/addons.css';
import ClassicBrowseTab from './ClassicBrowseTab';
import ClassicMyAddonsTab from './ClassicMyAddonsTab';
import { curseForgePageUrl, imageOf, mergeDetails, reportUrl } from './classicAddon';
import { ImportTally, deleteSelected, refreshWithNotice, resolveImportRows, updateAll as updateAllInOrder, type Notice } from './classicPageActions';
import { classicRows } from './myAddonsRows';
import { ClassicRefresher } from './classicRefresh';
import type { AddonsTabPageProps } from '../addons/tabPageProps';

const ClassicAddonModal = lazy(() => import('./dialogs/ClassicAddonModal'));
const FolderEditModal = lazy(() => import('../addons/dialogs/FolderEditModal'));
const MoveToFolderModal = lazy(() => import('../addons/dialogs/MoveToFolderModal'));
const ManageFoldersModal = lazy(() => import('../addons/dialogs/ManageFoldersModal'));
const ExportModal = lazy(() => import('../addons/dialogs/ExportModal'));
const ImportModal = lazy(() => import('../addons/dialogs/ImportModal'));
const InfoDialog = lazy(() => import('../addons/dialogs/InfoDialog'));

export interface ClassicAddonsPageProps extends AddonsTabPageProps {
  onAddonFoldersChange?(folders: unknown[]): void;
  registerOpenManageFolders?(open: (() => void) | null): void;
  // The server's place in the list when its route used it: folders kept under that key are adopted.
  serverPosition?: string;
}

type AnyAddon = (CurseForgeMod | InstalledClassicAddon) & Record<string, unknown>;
type Menu = { addon: AnyAddon; x: number; y: number; anchor: Element | null } | null;
type Dialog =
  | { kind: 'details'; addon: AnyAddon; loading: boolean }
  | { kind: 'folderEdit'; folder: AddonFolder | null; pending?: { addons: InstalledClassicAddon[]; ids: string[] } }
  | { kind: 'move'; addons: InstalledClassicAddon[] }
  | { kind: 'manage' }
  | { kind: 'export' }
  | { kind: 'import' }
  | { kind: 'permission' }
  | null;

const uidOf = (a: { id: unknown }) => String(a.id);

export default function ClassicAddonsPage(props: ClassicAddonsPageProps) {
  const { tr, t } = useTr();
  const toast = useShowToast();
  const downloads = useDownloads();
  const slots = useInstallSlots();
  const { currentExpansion: expansion, gamePath, activeTab } = props;
  const serverId = props.serverId ?? '';
  const gameFolder = useMemo(() => gameFolderFromPath(gamePath), [gamePath]);
  const folders = useAddonFolders(expansion, serverId, props.serverPosition);
  const [installed, setInstalled] = useState<InstalledClassicMap>({});
  const [updates, setUpdates] = useState<Set<string>>(new Set());
  const [queued, setQueued] = useState<Set<string>>(new Set());
  const [updatingAll, setUpdatingAll] = useState(false);
  const [leaving, setLeaving] = useState<Set<string>>(new Set());
  const [installedSearch, setInstalledSearch] = useState('');
  const [selectedFolder, setSelectedFolder] = useState('all');
  const [menu, setMenu] = useState<Menu>(null);
  const closeMenu = () => setMenu(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [requestedSearch, setRequestedSearch] = useState<{ text: string; seq: number } | null>(null);
  const skipIds = useRef(new Set<string>());
  const installedRef = useRef(installed);
  installedRef.current = installed;
  const detailsSeq = useRef(0);
  const imports = useRef(new ImportTally());

  const onPermissionError = useCallback(() => setDialog({ kind: 'permission' }), []);
  const refresher = useRef(new ClassicRefresher());
  const refresh = useCallback(async () => {
    if (!gameFolder) return;
    await refresher.current.refresh({
      read: async () => {
        try {
          const addonsDir = await resolveAddonsFolder(nativeBridge, gameFolder);
          await purgeStaleUndo({ files: nativeBridge, registry: undoRegistry, runExclusive }, addonsDir).catch(() => undefined);
        } catch (error) {
          console.warn('[Classic] undo purge before refresh failed:', error);
        }
        return checkInstalledClassicAddons(gameFolder, { skipIds: skipIds.current });
      },
      checkUpdates: (map) => classicInstaller.checkForUpdates(map, expansion),
      showInstalled: setInstalled,
      showUpdates: setUpdates,
    });
  }, [gameFolder, expansion]);

  const refreshLogged = useCallback(() => refresh().catch((error) => console.error('[Classic] refresh failed:', error)), [refresh]);
  const ctx = useCallback(
    (): ClassicContext => ({ gamePath, expansion, serverName: props.serverName, downloads, t, toast, installed: installedRef.current, onPermissionError, rescan: refreshLogged }),
    [gamePath, expansion, props.serverName, downloads, t, toast, onPermissionError, refreshLogged],
  );

  useEffect(() => {
    void refreshLogged();
  }, [refreshLogged]);

  // Leaving the page purges the batches nobody can undo any more; a batch whose Undo toast still
  // shows (the toasts outlive the page) is purged when that toast ends.
  useEffect(() => {
    const folder = gameFolder;
    return () => {
      if (!folder) return;
      void resolveAddonsFolder(nativeBridge, folder)
        .then((addonsDir) => purgeStaleUndo({ files: nativeBridge, registry: undoRegistry, runExclusive }, addonsDir))
        .catch(() => undefined);
    };
  }, [gameFolder]);

  useEffect(() => {
    const onSilent = () => void refreshLogged();
    const onSearch = (e: Event) => {
      const detail = (e as CustomEvent).detail;
      const text = typeof detail === 'string' ? detail : detail?.query;
      if (typeof text !== 'string') return;
      props.setActiveTab?.('browseAddons');
      setRequestedSearch({ text, seq: Date.now() });
    };
    window.addEventListener('silentAddonUpdatesCompleted', onSilent);
    window.addEventListener('globalAddonsSearch', onSearch);
    return () => {
      window.removeEventListener('silentAddonUpdatesCompleted', onSilent);
      window.removeEventListener('globalAddonsSearch', onSearch);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [refreshLogged]);

  useEffect(() => {
    props.onAddonFoldersChange?.(folders.metadata.folders);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [folders.metadata.folders]);
  useEffect(() => {
    props.registerOpenManageFolders?.(() => setDialog({ kind: 'manage' }));
    return () => props.registerOpenManageFolders?.(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const entryOf = (addon: { id: unknown }): InstalledClassicAddon | null => Object.values(installedRef.current).find((a) => Number(a.id) === Number(addon.id)) ?? null;
  const folderIdsOf = useCallback((uid: string) => folders.getAddonMeta(uid).folderIds, [folders]);
  const rows = useMemo(
    () => classicRows(installed, { search: installedSearch, folderId: selectedFolder, folderIdsOf, updates }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [installed, installedSearch, selectedFolder, updates, folders.metadata],
  );
  const countOf = (folderId: string) => Object.values(installed).filter((a) => folderIdsOf(uidOf(a)).includes(folderId)).length;

  // The folder filter returns to "all" when its folder is gone or holds no installed addon.
  useEffect(() => {
    if (selectedFolder === 'all' || selectedFolder === 'ungrouped') return;
    const exists = folders.metadata.folders.some((f) => f.id === selectedFolder);
    const used = Object.values(installed).some((a) => folderIdsOf(uidOf(a)).includes(selectedFolder));
    if (!exists || (!used && Object.keys(installed).length > 0)) setSelectedFolder('all');
  }, [folders.metadata, installed, selectedFolder, folderIdsOf]);

  const notify = (n: Notice | null) => n && toast(tr(n.key, n.english), n.kind);

  const install = async (mod: ClassicMod, reinstall = false, event?: MouseEvent) => {
    setMenu(null);
    // A real click on an addon that can start now sends its picture to Downloads.
    const slotCount = Object.keys(slots).length;
    if (event?.nativeEvent?.isTrusted && gamePath && !slots[slotKeyOf(mod.id)] && slotCount < 3) {
      const target = event.target as Element | null;
      flyToDownloads(target?.closest?.('[data-addon-id]') ?? null, imageOf(mod));
    }
    const ok = await classicInstaller.install(ctx(), mod, reinstall);
    if (ok) await refreshLogged();
    return ok;
  };

  const updateOne = async (addon: InstalledClassicAddon) => {
    if (await classicInstaller.updateOne(ctx(), addon)) await refreshLogged();
  };

  const changeVersion = async (addon: InstalledClassicAddon, version: string) => {
    setMenu(null);
    if (await classicInstaller.changeVersion(ctx(), addon, version)) await refreshLogged();
  };

  const updateAll = async () => {
    const targets = Object.entries(installed).filter(([key, a]) => updates.has(key) && !a.disableUpdates);
    if (targets.length > 0) {
      setUpdatingAll(true);
      setQueued(new Set(targets.map(([key]) => key)));
    }
    try {
      notify(
        await updateAllInOrder(targets, {
          install: (addon) => classicInstaller.install(ctx(), modOfInstalled(addon), true),
          dequeue: (key) => setQueued((q) => new Set([...q].filter((k) => k !== key))),
          refresh,
        }),
      );
    } finally {
      setQueued(new Set());
      setUpdatingAll(false);
    }
  };

  const toggleUpdates = async (addon: InstalledClassicAddon) => {
    setMenu(null);
    try {
      const disabled = await classicInstaller.toggleUpdates(gamePath, addon);
      toast(tr(disabled ? 'toasts.updatesDisabledForAddon' : 'toasts.updatesEnabledForAddon', disabled ? 'Updates disabled for "{{addonTitle}}".' : 'Updates enabled for "{{addonTitle}}".', { addonTitle: addon.title }), 'success');
      await refresh();
    } catch {
      toast(tr('toasts.failedToUpdateAddonSettings', 'Failed to update addon settings.'), 'danger');
    }
  };

  const remove = async (addon: InstalledClassicAddon): Promise<boolean> => {
    setMenu(null);
    const gone = await deleteClassicAddon(
      {
        files: nativeBridge,
        registry: undoRegistry,
        gamePath,
        skipIds: skipIds.current,
        toast,
        t,
        rescan: refreshLogged,
        markLeaving: (ids) => setLeaving(new Set(ids.map(String))),
        unmarkLeaving: () => setLeaving(new Set()),
        onPermissionError,
      },
      addon,
    );
    await refreshLogged();
    return gone;
  };

  const removeSelected = async (addons: InstalledClassicAddon[]) => notify(await deleteSelected(addons, remove));

  const openFolder = async (folder: string) => {
    setMenu(null);
    try {
      const addonsDir = gameFolder ? await resolveAddonsFolder(nativeBridge, gameFolder) : '';
      const path = pathJoin(addonsDir, folder);
      if (!addonsDir || !isPathInside(path, gameFolder!)) return void toast(tr('toasts.invalidFolderPath', 'Invalid folder path.'), 'danger');
      await commands.open_path(path);
    } catch {
      toast(tr('toasts.failedToOpenFolder', 'Failed to open folder.'), 'danger');
    }
  };

  // Opens at once with what is known; the details fill in when they arrive.
  const openDetails = async (addon: AnyAddon) => {
    setMenu(null);
    const seq = ++detailsSeq.current;
    setDialog({ kind: 'details', addon, loading: true });
    const tracked = Boolean((addon as InstalledClassicAddon).classicTracking);
    let shown = addon;
    try {
      const details = curseForgeService.normalizeAddon(await curseForgeService.getAddonDetails(addon.id), addon.id);
      shown = mergeDetails(addon, details, entryOf(addon)) as AnyAddon;
    } catch (error) {
      if (tracked) console.warn('Could not fetch details for installed addon:', error);
      else toast(tr('toasts.failedToLoadAddonDetails', 'Failed to load addon details.'), 'danger');
    }
    if (seq === detailsSeq.current) setDialog((d) => (d?.kind === 'details' ? { kind: 'details', addon: shown, loading: false } : d));
  };

  const modOf = (addon: AnyAddon): ClassicMod => ((addon as InstalledClassicAddon).classicTracking && !(addon as CurseForgeMod).latestFiles ? modOfInstalled(addon as InstalledClassicAddon) : (addon as ClassicMod));

  const menuFor = (addon: AnyAddon, e: MouseEvent, fromButton = false) => {
    e.preventDefault();
    e.stopPropagation();
    // Its own button toggles the menu it opened; a menu opened otherwise gives way to this one.
    const anchor = fromButton ? (e.currentTarget as HTMLElement) : null;
    if (anchor && menu?.anchor === anchor) return setMenu(null);
    const rect = anchor?.getBoundingClientRect();
    setMenu({ addon, anchor, x: rect ? rect.left + rect.width / 2 : e.clientX, y: rect ? rect.bottom : e.clientY });
  };

  const menuEntries = (addon: AnyAddon): MenuItem[] => {
    const entry = entryOf(addon);
    const items: MenuItem[] = [];
    items.push({ label: entry ? tr('contextMenu.reinstallAddon', 'Reinstall addon') : tr('contextMenu.installAddon', 'Install addon'), run: () => install(modOf(addon)) });
    if (entry) items.push({ label: tr('contextMenu.deleteThisAddon', 'Delete this addon'), run: () => remove(entry) });
    items.push({ label: tr('contextMenu.viewDetails', 'View details'), run: () => openDetails(addon) });
    items.push({
      label: tr('contextMenu.viewOnCurseForge', 'View on CurseForge'),
      run: () => {
        setMenu(null);
        const url = curseForgePageUrl(addon) ?? curseForgePageUrl(entry);
        if (url) void openExternalLink(url);
        else toast(tr(null, 'CurseForge URL not available'), 'danger');
      },
    });
    items.push({
      label: tr('contextMenu.reportProblems', 'Report problems'),
      run: () => {
        setMenu(null);
        const url = reportUrl(addon) ?? reportUrl(entry);
        if (url) void openExternalLink(url);
        else toast(tr(null, 'URL not available'), 'danger');
      },
    });
    if (entry) {
      const table = versionEntryOf(expansion);
      if (table) items.push({ label: tr('contextMenu.changeVersion', 'Change version'), run: () => undefined, sub: table.versions.map((v) => ({ label: v, run: () => changeVersion(entry, v) })) });
      items.push({ label: entry.disableUpdates ? tr('contextMenu.enableUpdates', 'Enable updates') : tr('contextMenu.disableUpdates', 'Disable updates'), run: () => toggleUpdates(entry) });
      const names = foldersOfClassicAddon(entry);
      if (names.length === 1) items.push({ label: tr('contextMenu.browseFolder', 'Open folder'), run: () => openFolder(names[0]!) });
      else if (names.length > 1) items.push({ label: tr('contextMenu.browseFolder', 'Open folder'), run: () => undefined, sub: names.map((n) => ({ label: n, run: () => openFolder(n) })) });
      if (selectedFolder !== 'all' && selectedFolder !== 'ungrouped')
        items.push({
          label: tr('contextMenu.removeFromFolder', 'Remove from folder'),
          run: () => {
            setMenu(null);
            folders.setAddonFolders(uidOf(entry), folderIdsOf(uidOf(entry)).filter((x) => x !== selectedFolder));
            toast(tr('addonFolders.addonRemovedFromFolder', 'Addon removed from folder'), 'success');
          },
        });
      else items.push({ label: tr('contextMenu.addToFolder', 'Add to folder'), run: () => (setMenu(null), setDialog({ kind: 'move', addons: [entry] })) });
    }
    return items;
  };

  // Import rows: the listed Browse entry, else the details, else a placeholder.
  const resolveImportAddons = async (ids: number[]): Promise<CatalogAddon[]> => {
    imports.current.start(ids.length);
    const listed = (Prefs.getBrowseState(Prefs.browseStateKey(serverId, expansion))?.addons ?? []) as CurseForgeMod[];
    return resolveImportRows<CatalogAddon>(ids, {
      listed: (id) => {
        const known = listed.find((m) => Number(m.id) === id);
        return known ? ({ ...known, title: known.name, featured_image: imageOf(known) } as unknown as CatalogAddon) : undefined;
      },
      details: async (id) => {
        const mod = curseForgeService.normalizeAddon(await curseForgeService.getAddonDetails(id), id);
        return { ...mod, title: mod.name, featured_image: imageOf(mod) } as unknown as CatalogAddon;
      },
      unknown: (id) => ({ id, title: tr('modals.import.unknownAddon', 'Unknown addon'), featured_image: DEFAULT_IMAGE }) as CatalogAddon,
    });
  };

  const importOne = async (row: CatalogAddon): Promise<boolean> => {
    const { ok, summary } = await imports.current.run(async () => {
      let details: unknown = { id: row.id };
      try {
        details = await curseForgeService.getAddonDetails(row.id);
      } catch (error) {
        console.warn('[Classic] import details failed:', row.id, error);
      }
      return install(curseForgeService.normalizeAddon(details, row.id) as ClassicMod);
    });
    notify(summary);
    return ok;
  };

  const close = () => setDialog(null);
  const anySlot = Object.keys(slots).length > 0;
  const detailsAddon = dialog?.kind === 'details' ? dialog.addon : null;

  return (
    <div className="classic-addons-page addons-page" data-testid="classic-addons-page" data-tab={activeTab} onClick={() => menu && setMenu(null)}>
      {activeTab === 'myAddons' && (
        <ClassicMyAddonsTab
          rows={rows}
          totalCount={Object.keys(installed).length}
          folders={folders.metadata.folders}
          folderIdsOf={folderIdsOf}
          countOf={countOf}
          selectedFolder={selectedFolder}
          onSelectFolder={setSelectedFolder}
          onEditFolder={(folder) => setDialog({ kind: 'folderEdit', folder })}
          onDeleteFolder={(f) => (folders.deleteFolder(f.id), toast(tr('addonFolders.folderDeleted', 'Folder deleted'), 'success'))}
          onReorderFolders={folders.reorderFolders}
          search={installedSearch}
          onSearch={setInstalledSearch}
          updates={updates}
          queued={queued}
          leaving={leaving}
          slots={slots}
          updateAllDisabled={anySlot || updatingAll}
          tr={tr}
          onUpdateAll={() => void updateAll()}
          onUpdate={(a) => void updateOne(a)}
          onReinstall={(a) => void install(modOfInstalled(a), true)}
          onDelete={(a) => void remove(a)}
          onDeleteSelected={(list) => void removeSelected(list)}
          onOpen={(a) => void openDetails(a as AnyAddon)}
          onContextMenu={(a, e, b) => menuFor(a as AnyAddon, e, b)}
          onExport={() => setDialog({ kind: 'export' })}
          onImport={() => setDialog({ kind: 'import' })}
          onRefresh={() => void refreshWithNotice(refresh).then(notify)}
        />
      )}
      {activeTab === 'browseAddons' && (
        <ClassicBrowseTab
          expansion={expansion}
          serverId={serverId}
          installed={installed}
          slots={slots}
          locked={Object.keys(slots).length >= 3}
          requestedSearch={requestedSearch}
          tr={tr}
          toast={toast}
          onInstall={(mod, e) => void install(mod as ClassicMod, false, e)}
          onOpen={(mod) => void openDetails(mod as AnyAddon)}
          onContextMenu={(mod, e) => menuFor(mod as AnyAddon, e)}
        />
      )}
      {menu && <AddonContextMenu x={menu.x} y={menu.y} anchor={menu.anchor} onClose={closeMenu} items={menuEntries(menu.addon)} />}
      <Suspense fallback={null}>
        {detailsAddon && (
          <ClassicAddonModal
            addon={detailsAddon}
            loading={dialog?.kind === 'details' && dialog.loading}
            installed={!!entryOf(detailsAddon)}
            installing={slots[slotKeyOf(detailsAddon.id)] ?? null}
            installLocked={Object.keys(slots).length >= 3}
            onHide={close}
            onInstall={() => void install(modOf(detailsAddon))}
            onReinstall={() => void install(modOf(detailsAddon), true)}
            tr={tr}
          />
        )}
        {dialog?.kind === 'folderEdit' && (
          <FolderEditModal
            show
            folder={dialog.folder}
            folders={folders.metadata.folders}
            onClose={close}
            tr={tr}
            onSave={(value) => {
              const pending = dialog.pending && { uids: dialog.pending.addons.map(uidOf), ids: dialog.pending.ids };
              saveFolderDialog(folders, dialog.folder, value, pending, (text) => toast(text, 'success'), tr);
              close();
            }}
          />
        )}
        {dialog?.kind === 'move' && (
          <MoveToFolderModal
            show
            addons={dialog.addons as unknown as CatalogAddon[]}
            folders={folders.metadata.folders}
            currentOf={(a) => folderIdsOf(uidOf(a))}
            onClose={close}
            tr={tr}
            onCreateFolder={(ids) => setDialog({ kind: 'folderEdit', folder: null, pending: { addons: dialog.addons, ids } })}
            onMove={(ids) => {
              for (const a of dialog.addons) folders.setAddonFolders(uidOf(a), ids);
              toast(folderMoveText(tr, dialog.addons.length > 1, ids.length === 0), 'success');
              close();
            }}
          />
        )}
        {dialog?.kind === 'manage' && (
          <ManageFoldersModal
            show
            folders={folders.metadata.folders}
            countOf={countOf}
            onClose={close}
            onEditFolder={(folder) => setDialog({ kind: 'folderEdit', folder })}
            onDeleteFolder={(f) => (folders.deleteFolder(f.id), toast(tr('addonFolders.folderDeleted', 'Folder deleted'), 'success'))}
            tr={tr}
          />
        )}
        {dialog?.kind === 'export' && <ExportModal show onClose={close} installedAddons={Object.values(installed) as unknown as CatalogAddon[]} showToastMessage={toast} tr={tr} />}
        {dialog?.kind === 'import' && <ImportModal show onClose={close} resolveImportAddons={resolveImportAddons} onImportAddon={importOne} tr={tr} />}
        {dialog?.kind === 'permission' && (
          <InfoDialog
            title={tr('modals.permissionError.title', 'Permission Error')}
            lines={[tr('modals.permissionError.message', "This action couldn't be completed because your World of Warcraft installation is located in a protected directory."), tr('modals.permissionError.solution', 'Fix write permissions for that folder, or move/choose a WoW installation you can write to.')]}
            onClose={close}
            closeLabel={tr('modals.permissionError.understand', 'I understand')}
          />
        )}
      </Suspense>
    </div>
  );
}
