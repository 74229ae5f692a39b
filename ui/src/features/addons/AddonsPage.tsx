import { Fragment, Suspense, lazy, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type MouseEvent } from 'react';
import { ToastContainer } from '../../app/toasts/Toasts';
import { usePageToasts } from './usePageToasts';
import { flyToDownloads } from './installFlight';
import { commands } from '../../bridge/commands';
import { nativeBridge } from '../../bridge/facade';
import { pathJoin } from '../../bridge/paths';
import { isPathInside } from '../../engine/addonsFolder';
import { clearCatalogCaches, matchesAddonSearch, type CatalogAddon } from '../../engine/catalog';
import { folderPairs } from '../../engine/catalog/types';
import { INSTALL_SETTLED_EVENT, MAX_INSTALL_SLOTS, runExclusive } from '../../engine/install-queue/AddonInstallQueue';
import { confirmNestedDelete, deleteAddon, deleteAddons, undoRegistry, type DeleteContext } from '../../engine/install';
import { findInstalledEntry } from '../../engine/install/identity';
import { keptAsideOf } from '../../engine/install/keptAside';
import type { InstalledAddonEntry } from '../../engine/scan';
import { useDownloadsController } from '../downloads/DownloadsProvider';
import { useInstallSlots } from '../downloads/useInstallSlots';
import type { AppUser } from '../account/user';
import { openExternalLink } from '../../shell/openExternalLink';
import { AddonContextMenu } from './components/AddonContextMenu';
import { countUninstall, fetchPublicUser, submitReport } from './backend';
import BrowseTab from './BrowseTab';
import DiscoverTab from './DiscoverTab';
import { DiscoverSections } from './logic/discoverWalk';
import MyAddonsTab from './MyAddonsTab';
import { addonUniqueId, findChildAddons, findParentAddons, ownKeyOf } from './logic/nested';
import { AuthorLookups, type AuthorAnswer } from './logic/authorLookups';
import { addonTitle, decodeEntities, normalizeTitle } from './logic/text';
import { countsForUpdateAll, needsUpdate } from './logic/updateState';
import { annotateWithFolders, matchesFolderChoice } from './logic/grouping';
import { AddonsPageModel, distinctRows, gameDirOf, type OpenDialog } from './model/AddonsPageModel';
import { appPageEngine } from './model/pageEngine';
import { toggleUpdates } from './pageActions';
import { useTr } from './text';
import { folderMoveText, saveFolderDialog } from './folderActions';
import { useAddonFolders } from './useAddonFolders';
import './addons.css';

const AddonModal = lazy(() => import('./dialogs/AddonModal'));
const FolderEditModal = lazy(() => import('./dialogs/FolderEditModal'));
const MoveToFolderModal = lazy(() => import('./dialogs/MoveToFolderModal'));
const ManageFoldersModal = lazy(() => import('./dialogs/ManageFoldersModal'));
const ExportModal = lazy(() => import('./dialogs/ExportModal'));
const ImportModal = lazy(() => import('./dialogs/ImportModal'));
const ReportModal = lazy(() => import('./dialogs/ReportModal'));
const SwitchVariationModal = lazy(() => import('./dialogs/SwitchVariationModal'));
const AddonSelectionModal = lazy(() => import('./dialogs/AddonSelectionModal'));
const NestedAddonConfirm = lazy(() => import('./dialogs/NestedAddonConfirm'));
const RepoInstallModal = lazy(() => import('./dialogs/RepoInstallModal'));
const InfoDialog = lazy(() => import('./dialogs/InfoDialog'));
const ModsPage = lazy(() => import('../mods/ModsPage'));

export type AddonsTab = 'myAddons' | 'discover' | 'browseAddons' | 'mods';

export interface AddonsPageProps {
  user: AppUser | null;
  currentExpansion: string;
  serverPath: string;
  gamePath: string;
  activeTab: AddonsTab;
  setActiveTab(tab: AddonsTab): void;
  serverId: string;
  serverName: string;
  onAddonFoldersChange(folders: unknown[]): void;
  registerOpenManageFolders(open: (() => void) | null): void;
  // The server's place in the list when its route used it: folders kept under that key are adopted.
  serverPosition?: string;
}

const RESCAN_AFTER_MS = 30_000;
const NO_AVATAR = 'public/no-avatar.jpg';

type Menu = { addon: CatalogAddon; x: number; y: number; anchor: Element | null } | null;

export default function AddonsPage(props: AddonsPageProps) {
  const { currentExpansion: expansion, gamePath, activeTab, serverId } = props;
  const { tr, t } = useTr();
  const { toasts, showToastMessage, removeToast } = usePageToasts();
  const toast = useCallback((m: string, kind?: unknown, o?: Record<string, unknown>) => showToastMessage(m, kind, o), [showToastMessage]);
  const downloads = useDownloadsController();
  const slots = useInstallSlots();
  const folders = useAddonFolders(expansion, serverId, props.serverPosition);
  const gameDir = useMemo(() => gameDirOf(gamePath), [gamePath]);

  const context = { gamePath, expansion, serverId, serverName: props.serverName, toast, tr, t, downloads, files: nativeBridge };
  const [model] = useState(() => new AddonsPageModel(appPageEngine(), context));
  // Texts, toasts and the server reach the model before any effect of this render runs.
  model.configure(context);
  const page = useSyncExternalStore(model.subscribe, model.getSnapshot);
  const { installed, allAddons, scanning, addonsDir } = page;

  const [search, setSearch] = useState('');
  const [selectedFolder, setSelectedFolder] = useState('all');
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [leaving, setLeaving] = useState<Set<string>>(new Set());
  const [highlight, setHighlight] = useState(false);
  const [menu, setMenu] = useState<Menu>(null);
  const closeMenu = () => setMenu(null);
  const [viewAll, setViewAll] = useState<{ sorting: string; seq: number } | null>(null);
  const [searchRequest, setSearchRequest] = useState<{ query: string } | null>(null);
  const [authors, setAuthors] = useState<Record<string, AuthorAnswer>>({});
  const lastScan = useRef<{ at: number; key: string }>({ at: 0, key: '' });
  // Discover's lists live as long as this page: the next visit loads them afresh.
  const [discoverSections] = useState(() => new DiscoverSections());

  const rescan = useCallback(async () => {
    await model.rescan();
    lastScan.current = { at: Date.now(), key: `${serverId}|${gamePath}` };
  }, [model, serverId, gamePath]);

  // A new server or expansion starts from nothing.
  useEffect(() => {
    model.reset();
    setSelectedFolder('all');
    setSelected(new Set());
    clearCatalogCaches(expansion);
  }, [model, serverId, expansion]);

  useEffect(() => {
    if (!props.user || !gamePath || !expansion) return;
    void model.start().then(() => (lastScan.current = { at: Date.now(), key: `${serverId}|${gamePath}` }));
  }, [model, props.user, gamePath, expansion, serverId]);

  // My Addons rescans when shown for another server or after 30 s.
  useEffect(() => {
    if (activeTab !== 'myAddons' || !gamePath) return;
    const key = `${serverId}|${gamePath}`;
    const stale = lastScan.current.key !== key || Date.now() - lastScan.current.at > RESCAN_AFTER_MS;
    const empty = Object.keys(model.state.installed).length === 0;
    if (!stale && !empty) return;
    const timer = setTimeout(() => void rescan(), stale ? 100 : 200);
    return () => clearTimeout(timer);
  }, [model, activeTab, serverId, gamePath, rescan]);

  useEffect(() => {
    // Never dropped while a scan runs: that scan may have read the folder before the install or the
    // silent update placed its files, and the scanner queues this one behind it.
    const settled = (e: Event) => {
      const dir = (e as CustomEvent).detail?.gameDir;
      if (!dir || gameDirOf(dir) === gameDir) void rescan();
    };
    const silent = () => void rescan();
    window.addEventListener(INSTALL_SETTLED_EVENT, settled);
    window.addEventListener('silentAddonUpdatesCompleted', silent);
    return () => {
      window.removeEventListener(INSTALL_SETTLED_EVENT, settled);
      window.removeEventListener('silentAddonUpdatesCompleted', silent);
    };
  }, [model, gameDir, rescan]);

  // The server page's search field speaks to Browse even while another tab is shown.
  const setActiveTab = props.setActiveTab;
  useEffect(() => {
    const onGlobalSearch = (e: Event) => {
      setSearchRequest({ query: String((e as CustomEvent).detail?.query ?? '') });
      setActiveTab('browseAddons');
    };
    window.addEventListener('globalAddonsSearch', onGlobalSearch);
    return () => window.removeEventListener('globalAddonsSearch', onGlobalSearch);
  }, [setActiveTab]);

  useEffect(() => () => void (addonsDir && model.purgeUndoOnLeave(addonsDir)), [addonsDir, model]);

  useEffect(() => {
    props.onAddonFoldersChange(folders.metadata.folders);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [folders.metadata.folders]);
  useEffect(() => {
    props.registerOpenManageFolders(() => model.openDialog({ kind: 'manage' }));
    return () => props.registerOpenManageFolders(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [model]);

  // Authors of creator-posters, looked up a few at a time.
  const [lookups] = useState(() => new AuthorLookups({ fetchUser: fetchPublicUser, onBatch: (b) => setAuthors((a) => ({ ...a, ...b })) }));
  useEffect(() => () => lookups.dispose(), [lookups]);
  const creatorPoster = (a: CatalogAddon): string => {
    const f = (a.custom_fields ?? {}) as Record<string, unknown>;
    return String(f['iam_creator'] ?? '') === '1' ? String(a.post_author ?? a.author_id ?? '') : '';
  };
  const authorOf = useCallback(
    (a: CatalogAddon): string => {
      const f = (a.custom_fields ?? {}) as Record<string, unknown>;
      const unknown = tr('common.unknown', 'Unknown');
      const creator = typeof f['creator'] === 'string' && f['creator'] ? decodeEntities(f['creator']) : '';
      if ((a as InstalledAddonEntry).repoImport && !(a as InstalledAddonEntry).catalogMatched && !a.post_author) return tr('addons.githubImport', 'GitHub Import');
      if (a.customAddon || (a as InstalledAddonEntry).customAddon) return unknown;
      const poster = creatorPoster(a);
      if (poster) {
        const known = authors[poster];
        if (known && 'name' in known) return known.name || unknown;
        lookups.ask(poster);
        return known ? creator || unknown : tr('common.loading', 'Loading...');
      }
      if (creator) return creator;
      return typeof a.author_name === 'string' && a.author_name ? a.author_name : unknown;
    },
    [authors, lookups, tr],
  );
  const avatarOf = useCallback(
    (a: CatalogAddon): string => {
      const known = authors[creatorPoster(a)];
      return known && 'name' in known && known.avatar ? known.avatar : NO_AVATAR;
    },
    [authors],
  );

  // One row per unique id, with its folders.
  const allRows = useMemo(() => annotateWithFolders(distinctRows(installed), folders.metadata, addonUniqueId), [installed, folders.metadata]);
  const rows = useMemo(() => {
    const time = (e: InstalledAddonEntry) => (e.lastUpdatedAt ? Date.parse(e.lastUpdatedAt) || 0 : 0);
    return allRows
      .filter((e) => matchesAddonSearch(e, search) && matchesFolderChoice(e, selectedFolder))
      .sort((a, b) => Number(needsUpdate(b)) - Number(needsUpdate(a)) || time(b) - time(a));
  }, [allRows, search, selectedFolder]);
  const updatable = useMemo(() => allRows.filter(countsForUpdateAll), [allRows]);
  const installedIds = useMemo(() => new Set(Object.values(installed).map((e) => Number(e.id)).filter((n) => n > 0)), [installed]);
  const slotList = Object.values(slots);
  const installingIds = useMemo(() => new Map(slotList.filter((s) => s.addonId !== undefined).map((s) => [Number(s.addonId), s] as const)), [slotList]);
  const locked = slotList.length >= MAX_INSTALL_SLOTS;
  const folderCount = useCallback((id: string) => allRows.filter((e) => e.folderIds.includes(id)).length, [allRows]);

  // The selected folder returns to "all" when it is gone or holds no installed addon.
  useEffect(() => {
    if (selectedFolder === 'all' || selectedFolder === 'ungrouped') return;
    const exists = folders.metadata.folders.some((f) => f.id === selectedFolder);
    if (!exists || (folderCount(selectedFolder) === 0 && allRows.length > 0)) setSelectedFolder('all');
  }, [folders.metadata, allRows, selectedFolder, folderCount]);

  const install = (addon: CatalogAddon, o: { event?: MouseEvent | null; reinstall?: boolean } = {}) =>
    model.installFromPage(addon, {
      event: o.event ?? null,
      reinstall: !!o.reinstall,
      onStarted: () => {
        if (!o.event?.nativeEvent?.isTrusted) return;
        const target = o.event.target as Element | null;
        flyToDownloads(target?.closest?.('[data-addon-id]') ?? document.querySelector(`[data-addon-id="${addon.id}"]`), String(addon.featured_image ?? ''));
      },
    });

  const deleteCtx = (): DeleteContext => ({
    files: nativeBridge,
    registry: undoRegistry,
    showToastMessage: toast,
    rescan,
    addonsDir,
    installedAddons: model.state.installed,
    normalizeTitle,
    findParentAddons: (a, installed) => findParentAddons(a, installed, model.state.allAddons),
    findChildAddons: (a, installed) => findChildAddons(a, installed, model.state.allAddons),
    openDeleteConfirmation: (d) => model.openDialog({ kind: 'nested', data: d }),
    hideContextMenu: () => setMenu(null),
    openPermissionDialog: model.openPermissionError,
    countUninstall,
    getAddonUniqueId: (a) => addonUniqueId(a),
    displayTitle: addonTitle,
    markLeaving: (ids) => setLeaving((s) => new Set([...s, ...ids.map(String)])),
    unmarkLeaving: (ids) => setLeaving((s) => new Set([...s].filter((x) => !ids.map(String).includes(x)))),
    t,
  });

  // By the addon's own key: repository installs all carry id 0 and titles can repeat.
  const installedEntryFor = (addon: CatalogAddon) => findInstalledEntry(model.state.installed, addon);

  const toggleAddonUpdates = async (addon: CatalogAddon) => {
    setMenu(null);
    const found = installedEntryFor(addon);
    if (!found) return void toast(tr('toasts.addonNotFoundInInstalled', 'Addon not found in installed addons.'), 'danger');
    const [key, entry] = found;
    const main = folderPairs(entry).find((p) => p.main)?.name ?? key;
    const outcome = await toggleUpdates(nativeBridge, addonsDir, main, runExclusive);
    const addonTitleText = addonTitle(entry);
    if (outcome.kind === 'no-file') return void toast(tr('toasts.kestrovaFileNotFound', 'Kestrova file not found for this addon.'), 'danger');
    if (outcome.kind === 'failed') return void toast(tr('toasts.failedToUpdateAddonSettings', 'Failed to update addon settings.'), 'danger');
    model.setInstalledEntry(key, { ...entry, disableUpdates: outcome.kind === 'disabled' });
    toast(
      outcome.kind === 'disabled'
        ? tr('toasts.updatesDisabledForAddon', 'Updates disabled for "{{addonTitle}}".', { addonTitle: addonTitleText })
        : tr('toasts.updatesEnabledForAddon', 'Updates enabled for "{{addonTitle}}".', { addonTitle: addonTitleText }),
      'success',
    );
  };

  const browseFolder = async (folder: string) => {
    setMenu(null);
    const path = pathJoin(addonsDir, folder);
    if (!addonsDir || !isPathInside(path, gameDir)) return void toast(tr('toasts.invalidFolderPath', 'Invalid folder path.'), 'danger');
    try {
      await commands.open_path(path);
    } catch {
      toast(tr('toasts.failedToOpenFolder', 'Failed to open folder.'), 'danger');
    }
  };

  const menuFor = (addon: CatalogAddon, e: MouseEvent, fromButton = false) => {
    e.preventDefault();
    e.stopPropagation();
    if (addon.customAddon || (addon as InstalledAddonEntry).customAddon) return;
    // Its own button toggles the menu it opened; a menu opened otherwise gives way to this one.
    const anchor = fromButton ? (e.currentTarget as HTMLElement) : null;
    if (anchor && menu?.anchor === anchor) return setMenu(null);
    const rect = anchor?.getBoundingClientRect();
    setMenu({ addon, anchor, x: rect ? rect.left + rect.width / 2 : e.clientX, y: rect ? rect.bottom : e.clientY });
  };

  const menuEntries = (addon: CatalogAddon) => {
    const found = installedEntryFor(addon);
    const entry = found?.[1] ?? null;
    const items: Array<{ label: string; run: () => unknown; sub?: string[]; disabled?: boolean }> = [];
    if (entry?.repoImport) {
      const url = String(entry.custom_fields?.repo_url || entry.custom_fields?.website_link || '');
      items.push({ label: tr('contextMenu.viewOnGitHub', 'View on GitHub'), run: () => (setMenu(null), openExternalLink(url)) });
      // Not while the addon is updating.
      items.push({ label: tr('contextMenu.switchBranch', 'Switch branch'), disabled: !!model.slotOf(entry), run: () => (setMenu(null), model.openDialog({ kind: 'repo', mode: 'switchBranch', entry })) });
    } else {
      items.push({ label: entry ? tr('contextMenu.reinstallAddon', 'Reinstall addon') : tr('contextMenu.installAddon', 'Install addon'), run: () => (setMenu(null), install(addon, { reinstall: !!entry })) });
      items.push({ label: tr('contextMenu.viewDetails', 'View details'), run: () => (setMenu(null), model.openDetails(addon)) });
      if (selectedFolder !== 'all' && selectedFolder !== 'ungrouped' && entry)
        items.push({
          label: tr('contextMenu.removeFromFolder', 'Remove from folder'),
          run: () => {
            setMenu(null);
            const uid = addonUniqueId(entry);
            folders.setAddonFolders(uid, folders.getAddonMeta(uid).folderIds.filter((x) => x !== selectedFolder));
            toast(tr('addonFolders.addonRemovedFromFolder', 'Addon removed from folder'), 'success');
          },
        });
      else if (entry) items.push({ label: tr('contextMenu.addToFolder', 'Add to folder'), run: () => (setMenu(null), model.openDialog({ kind: 'move', addons: [entry] })) });
    }
    if (entry) {
      const names = folderPairs(entry).map((p) => p.name);
      if (names.length === 1) items.push({ label: tr('contextMenu.browseFolder', 'Open folder'), run: () => browseFolder(names[0]!) });
      else if (names.length > 1) items.push({ label: tr('contextMenu.browseFolder', 'Open folder'), run: () => undefined, sub: names });
      items.push({ label: entry.disableUpdates ? tr('contextMenu.enableUpdates', 'Enable updates') : tr('contextMenu.disableUpdates', 'Disable updates'), run: () => toggleAddonUpdates(addon) });
    }
    if (!entry?.repoImport) {
      items.push({
        label: tr('contextMenu.viewOnKestrova', 'View on Kestrova'),
        run: () => {
          setMenu(null);
          if (typeof addon['link'] === 'string' && addon['link']) void openExternalLink(addon['link']);
          else toast(tr('toasts.failedToLoadAddonDetails', 'Failed to load addon details.'), 'danger');
        },
      });
      if (entry && props.user && !props.user.isGuest)
        items.push({
          label: tr('contextMenu.reportProblems', 'Report problems'),
          run: () => {
            setMenu(null);
            const site = String(addon.custom_fields?.website_link ?? '').trim();
            if (site) void openExternalLink(`${site.replace(/\/+$/, '')}/issues`);
            else model.openDialog({ kind: 'report', addon });
          },
        });
    }
    if (entry) items.push({ label: tr('contextMenu.deleteThisAddon', 'Delete this addon'), run: () => (setMenu(null), deleteAddon(deleteCtx(), entry)) });
    return items;
  };

  // The cards' handlers keep their identity across renders, so that an install's progress
  // re-renders only its own card.
  const cardActions = useRef({ install, menuFor });
  cardActions.current = { install, menuFor };
  const onCardInstall = useCallback((a: CatalogAddon, e: MouseEvent) => void cardActions.current.install(a, { event: e }), []);
  const onCardOpen = useCallback((a: CatalogAddon) => void model.openDetails(a), [model]);
  const onCardContextMenu = useCallback((a: CatalogAddon, e: MouseEvent) => cardActions.current.menuFor(a, e), []);

  // What the browse and discover tabs' addon cards share.
  const catalogueCardProps = {
    installedIds,
    installingIds,
    locked,
    authorOf,
    avatarOf,
    tr,
    onInstall: onCardInstall,
    onOpen: onCardOpen,
    onContextMenu: onCardContextMenu,
  };

  const slotOf = model.slotOf;
  const success = (text: string) => toast(text, 'success');

  const renderDialog = (dialog: OpenDialog) => {
    const close = () => model.closeDialog(dialog.id);
    switch (dialog.kind) {
      case 'details':
        return (
          <AddonModal
            show
            onHide={close}
            addon={dialog.addon}
            loading={dialog.loading}
            installedAddon={installedEntryFor(dialog.addon)?.[1] ?? null}
            installing={slotOf(dialog.addon)}
            installLocked={locked}
            onInstall={(a) => void install(a)}
            onReinstall={(a) => void install(a, { reinstall: true })}
            tr={tr}
          />
        );
      case 'folderEdit':
        return (
          <FolderEditModal
            show
            folder={dialog.folder}
            folders={folders.metadata.folders}
            onClose={close}
            tr={tr}
            onSave={(value) => {
              const pending = dialog.pending && { uids: dialog.pending.addons.map(addonUniqueId), ids: dialog.pending.ids };
              if (saveFolderDialog(folders, dialog.folder, value, pending, success, tr) && dialog.pending?.clearSelection) setSelected(new Set());
              close();
            }}
          />
        );
      case 'move':
        return (
          <MoveToFolderModal
            show
            addons={dialog.addons}
            folders={folders.metadata.folders}
            currentOf={(a) => folders.getAddonMeta(addonUniqueId(a)).folderIds}
            onClose={close}
            tr={tr}
            onCreateFolder={(ids) => model.replaceDialog(dialog.id, { kind: 'folderEdit', folder: null, pending: { addons: dialog.addons, ids, clearSelection: dialog.clearSelection } })}
            onMove={(ids) => {
              for (const a of dialog.addons) folders.setAddonFolders(addonUniqueId(a), ids);
              success(folderMoveText(tr, dialog.addons.length > 1, ids.length === 0));
              if (dialog.clearSelection) setSelected(new Set());
              close();
            }}
          />
        );
      case 'manage':
        return (
          <ManageFoldersModal
            show
            folders={folders.metadata.folders}
            countOf={folderCount}
            onClose={close}
            onEditFolder={(folder) => model.openDialog({ kind: 'folderEdit', folder })}
            onDeleteFolder={(f) => (folders.deleteFolder(f.id), toast(tr('addonFolders.folderDeleted', 'Folder deleted'), 'success'))}
            tr={tr}
          />
        );
      case 'export':
        return <ExportModal show onClose={close} installedAddons={scanning && allRows.length === 0 ? null : allRows} showToastMessage={toast} tr={tr} />;
      case 'import':
        return <ImportModal show onClose={close} resolveImportAddons={model.resolveImportAddons} onImportAddon={model.importAddon} tr={tr} />;
      case 'report':
        return (
          <ReportModal
            show
            onClose={close}
            addonName={addonTitle(dialog.addon)}
            tr={tr}
            onSubmit={async (text) => {
              const a = dialog.addon;
              const outcome = await submitReport({
                title: `Report for Addon: ${addonTitle(a)}`,
                content: text,
                meta: { addon_id: a.id, addon_name: addonTitle(a), addon_report_expansion: a['post_type'], post_type: a['post_type'], author_username: String(props.user?.['username'] ?? '') },
              });
              if (outcome === 'sent') toast(tr('toasts.reportSubmittedSuccessfully', 'Report submitted successfully.'), 'success');
              else if (outcome === 'no-token') toast(tr('toasts.failedToAuthenticate', 'Failed to authenticate. Please try again.'), 'danger');
              else toast(tr('toasts.failedToSubmitReport', 'Failed to submit report.'), 'danger');
              close();
            }}
          />
        );
      case 'variations':
        return <SwitchVariationModal show onHide={close} currentAddon={dialog.addon} availableVariations={dialog.list} slotOf={slotOf} onSwitchVariation={(v) => void model.switchVariation(dialog.id, dialog.addon, v)} tr={tr} />;
      case 'repo':
        return (
          <RepoInstallModal
            show
            onClose={close}
            currentExpansion={expansion}
            mode={dialog.mode}
            initialUrl={dialog.entry ? String(dialog.entry.custom_fields?.repo_url || dialog.entry.custom_fields?.website_link || '') : ''}
            initialGitRef={dialog.entry ? String(dialog.entry.localGitRef || dialog.entry.custom_fields?.git_ref || '') : ''}
            lockUrl={dialog.mode === 'switchBranch'}
            tr={tr}
            onInstall={async (url, ref) => {
              const entry = dialog.mode === 'switchBranch' ? dialog.entry : undefined;
              try {
                if (entry) {
                  // Refused (the queue is full or it already runs): the dialog stays open and says why.
                  if (!(await model.updateRepo(entry, ref, (m, k) => k !== 'warning' && toast(m, k)))) throw new Error(model.slotOf(entry) ? '' : model.queueFullText());
                } else await model.installFromRepository(url, ref);
              } catch (error) {
                const fallback = entry ? tr('toasts.failedToSwitchRepositoryBranch', 'Failed to switch the repository branch.') : tr('toasts.failedToInstallFromRepository', 'Failed to install from the repository.');
                // The open dialog shows the failure itself; one closed meanwhile, or an old version kept
                // aside (its toast offers Undo), leaves it to a toast.
                if (model.state.dialogs.some((d) => d.id === dialog.id) && !keptAsideOf(error)) throw error;
                model.showFailure(error, fallback);
                throw error;
              }
            }}
          />
        );
      case 'repoConflict':
        return (
          <InfoDialog
            title={tr('modals.repoConflict.alreadyInstalled', 'Addon Already Installed')}
            lines={[tr('modals.repoConflict.alreadyInstalledMessage', 'You already have this addon installed manually or from a GitHub repository.'), tr('modals.repoConflict.overwriteMessage', 'If you want to overwrite the manual installation with the backend version, click the button below.')]}
            step={dialog.step}
            onClose={close}
            actionLabel={tr('addons.install', 'Install')}
            onAction={() => model.confirmRepoConflict(dialog.id)}
          />
        );
      case 'folderConflict':
        return (
          <InfoDialog
            title={tr('modals.repoConflict.installationConflict', 'Installation Conflict')}
            items={dialog.folders}
            lines={[tr('modals.repoConflict.conflictMessage', 'This usually means you already have an addon installed that uses the same folder names. Please remove the conflicting addon first, or choose a different repository.')]}
            onClose={close}
          />
        );
      case 'permission':
        return (
          <InfoDialog
            title={tr('modals.permissionError.title', 'Permission Error')}
            lines={[tr('modals.permissionError.message', "This action couldn't be completed because your World of Warcraft installation is located in a protected directory."), tr('modals.permissionError.solution', 'Fix write permissions for that folder, or move/choose a WoW installation you can write to.')]}
            onClose={close}
            closeLabel={tr('modals.permissionError.understand', 'I understand')}
          />
        );
      case 'addonsPermission':
        return (
          <InfoDialog
            title={tr('modals.addonsFolderPermission.title', 'Addon Folder Permission Issue')}
            lines={[dialog.error, ...(dialog.failed ? [tr('modals.addonsFolderPermission.fixFailed', 'Could not fix permissions automatically.'), tr('modals.addonsFolderPermission.tryAdmin', 'If this keeps happening, fix write permissions on the game folder or choose a writable installation.')] : [])]}
            onClose={close}
            actionLabel={tr('modals.addonsFolderPermission.fix', 'Fix Automatically')}
            onAction={() => model.fixAddonsPermissions(dialog.id)}
          />
        );
      case 'nested': {
        const data = dialog.data;
        return (
          <NestedAddonConfirm
            show
            tr={tr}
            addonToDelete={data.addon as CatalogAddon | null}
            newAddon={data.newAddon ?? null}
            parentWarnings={data.parents as CatalogAddon[]}
            nestedAddons={data.children as CatalogAddon[]}
            isInstallation={!!data.isInstallation}
            onClose={close}
            keyOf={(a) => ownKeyOf(model.state.installed, a)}
            onConfirmDelete={async (kept) => {
              close();
              if (data.isInstallation && data.newAddon) await model.confirmNestedInstall(data, kept);
              else if (data.addon) await confirmNestedDelete(deleteCtx(), data.addon as CatalogAddon, kept);
            }}
          />
        );
      }
    }
  };

  return (
    <div className="addons-page" data-testid="addons-page" data-tab={activeTab} onClick={() => menu && setMenu(null)}>
      {activeTab === 'myAddons' && (
        <MyAddonsTab
          rows={rows}
          installed={installed}
          folders={folders.metadata.folders}
          folderIdsOf={(id) => folders.getAddonMeta(id).folderIds}
          folderCount={folderCount}
          selectedFolder={selectedFolder}
          onSelectFolder={setSelectedFolder}
          onEditFolder={(folder) => model.openDialog({ kind: 'folderEdit', folder })}
          onDeleteFolder={(f) => (folders.deleteFolder(f.id), toast(tr('addonFolders.folderDeleted', 'Folder deleted'), 'success'))}
          onReorderFolders={folders.reorderFolders}
          search={search}
          onSearch={setSearch}
          selected={selected}
          onSelectedChange={setSelected}
          updateAllCount={updatable.length}
          updateAllDisabled={page.updatingAll || slotList.length > 0}
          queued={new Set(page.updateQueue)}
          slotOf={slotOf}
          leaving={leaving}
          scanning={scanning}
          highlight={highlight}
          authorOf={authorOf}
          avatarOf={avatarOf}
          tr={tr}
          onUpdateAll={() => void model.updateAll()}
          onUpdate={(r) => void model.updateRow(r)}
          onDelete={(r) => void deleteAddon(deleteCtx(), r)}
          onDeleteSelected={(list) => void deleteAddons(deleteCtx(), list)}
          onMoveSelected={(list) => model.openDialog({ kind: 'move', addons: list, clearSelection: true })}
          onOpen={(r) => void model.openDetails(r)}
          onContextMenu={menuFor}
          onSwitchVariation={(r) => void model.openVariations(r)}
          onExport={() => model.openDialog({ kind: 'export' })}
          onImport={() => model.openDialog({ kind: 'import' })}
          onInstallFromGitHub={() => model.openDialog({ kind: 'repo', mode: 'install' })}
          onRefresh={async () => {
            const refreshed = await model.refreshInstalled();
            lastScan.current = { at: Date.now(), key: `${serverId}|${gamePath}` };
            if (!refreshed) return;
            setHighlight(true);
            setTimeout(() => setHighlight(false), 900);
          }}
        />
      )}
      {activeTab === 'browseAddons' && (
        <BrowseTab
          key={`${serverId}|${expansion}`}
          expansion={expansion}
          serverId={serverId}
          active
          fullCatalog={allAddons}
          {...catalogueCardProps}
          requestedSorting={viewAll}
          searchRequest={searchRequest}
          onSearchRequestDone={() => setSearchRequest(null)}
          onShowBrowse={() => props.setActiveTab('browseAddons')}
        />
      )}
      {activeTab === 'discover' && (
        <DiscoverTab
          expansion={expansion}
          sections={discoverSections}
          {...catalogueCardProps}
          onViewAll={(sorting) => (setViewAll({ sorting, seq: Date.now() }), props.setActiveTab('browseAddons'))}
        />
      )}
      {activeTab === 'mods' && (
        <Suspense fallback={null}>
          <ModsPage
            user={props.user}
            currentExpansion={expansion}
            serverPath={props.serverPath}
            gamePath={gamePath}
            activeTab={activeTab}
            setActiveTab={(tab) => props.setActiveTab(tab as AddonsTab)}
            serverId={serverId}
            serverName={props.serverName}
            onPermissionError={model.openPermissionError}
          />
        </Suspense>
      )}
      {menu && <AddonContextMenu x={menu.x} y={menu.y} anchor={menu.anchor} onClose={closeMenu} items={menuEntries(menu.addon).map((i) => ({ ...i, sub: i.sub?.map((name) => ({ label: name, run: () => browseFolder(name) })) }))} />}
      <Suspense fallback={null}>
        {page.dialogs.map((dialog) => (
          <Fragment key={dialog.id}>{renderDialog(dialog)}</Fragment>
        ))}
        {page.selectionGroups.length > 0 && (
          <AddonSelectionModal
            group={page.selectionGroups[0]!}
            tr={tr}
            addonsDir={addonsDir}
            toast={toast}
            onInstall={model.installSelection}
            onInstalled={model.selectionInstallReturned}
            onSkipped={model.selectionSkipped}
          />
        )}
      </Suspense>
      <ToastContainer toasts={toasts} onRemove={removeToast} />
    </div>
  );
}
