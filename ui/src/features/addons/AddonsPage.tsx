import { Suspense, lazy, useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { ToastContainer } from '../../app/toasts/Toasts';
import { usePageToasts } from './usePageToasts';
import { flyToDownloads } from './installFlight';
import { commands } from '../../bridge/commands';
import { nativeBridge } from '../../bridge/facade';
import { pathJoin, pathNormalize } from '../../bridge/paths';
import { isPathInside, stripExecutable } from '../../engine/addonsFolder';
import { clearCatalogCaches, fetchFullCatalog, getCachedFullCatalog, matchesAddonSearch, withFingerprintCache, type CatalogAddon } from '../../engine/catalog';
import { folderPairs, type RepoFingerprint } from '../../engine/catalog/types';
import { acquireInstallSlot, getInstallSlot, installSlotCount, listInstallSlots, releaseInstallSlot, runExclusive, updateInstallSlot, INSTALL_SETTLED_EVENT } from '../../engine/install-queue/AddonInstallQueue';
import { confirmNestedDelete, deleteAddon, deleteAddons, installAddon, installRepoAddon, undoRegistry, updateRepoAddon, type DeleteContext, type DeleteModalData } from '../../engine/install';
import { parseSerializedPHPArray } from '../../engine/install/family';
import { installedAddonScanner, resolveAddonsFolder, scanInstalledAddons, type InstalledAddonEntry, type InstalledAddons, type SelectionGroup } from '../../engine/scan';
import { gitHubRepoOf } from '../../engine/scan/updateChecks';
import { useDownloads } from '../downloads/DownloadsProvider';
import { useInstallSlots } from '../downloads/useInstallSlots';
import type { AppUser } from '../account/user';
import { openExternalLink } from '../../shell/openExternalLink';
import { AddonContextMenu } from './components/AddonContextMenu';
import { countUninstall, fetchAddonById, fetchPublicUser, submitReport } from './backend';
import BrowseTab from './BrowseTab';
import DiscoverTab from './DiscoverTab';
import MyAddonsTab from './MyAddonsTab';
import { addonUniqueId, findChildAddons, findParentAddons } from './logic/nested';
import { AuthorLookups, type AuthorAnswer } from './logic/authorLookups';
import { continueNestedInstall } from './logic/nestedInstall';
import { addonTitle, decodeEntities, normalizeTitle } from './logic/text';
import { countsForUpdateAll, needsUpdate } from './logic/updateState';
import type { AddonFolder } from './logic/grouping';
import { pageUpdateCheck, toggleUpdates } from './pageActions';
import { useTr } from './text';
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
}

const RESCAN_AFTER_MS = 30_000;
const NO_AVATAR = 'public/no-avatar.jpg';
const fingerprint = withFingerprintCache((owner: string, repo: string, gitRef?: string) => commands.github_fingerprint(owner, repo, gitRef) as Promise<RepoFingerprint>);

type Menu = { addon: CatalogAddon; x: number; y: number } | null;
type Dialog =
  | { kind: 'details'; addon: CatalogAddon }
  | { kind: 'folderEdit'; folder: AddonFolder | null; pending?: { addons: CatalogAddon[]; ids: string[] } }
  | { kind: 'move'; addons: CatalogAddon[] }
  | { kind: 'manage' }
  | { kind: 'export' }
  | { kind: 'import' }
  | { kind: 'report'; addon: CatalogAddon }
  | { kind: 'variations'; addon: InstalledAddonEntry; list: CatalogAddon[] }
  | { kind: 'repo'; mode: 'install' | 'switchBranch'; entry?: InstalledAddonEntry }
  | { kind: 'repoConflict'; addon: CatalogAddon; step?: string }
  | { kind: 'folderConflict'; folders: string[] }
  | { kind: 'permission' }
  | { kind: 'addonsPermission'; error: string; failed?: boolean }
  | null;

function gameDirOf(gamePath: string): string {
  return stripExecutable(pathNormalize(gamePath || ''));
}

export default function AddonsPage(props: AddonsPageProps) {
  const { currentExpansion: expansion, gamePath, activeTab, serverId } = props;
  const { tr, t } = useTr();
  const { toasts, showToastMessage, removeToast } = usePageToasts();
  const toast = useCallback((m: string, kind?: unknown, o?: Record<string, unknown>) => showToastMessage(m, kind, o as never), [showToastMessage]);
  const downloads = useDownloads();
  const slots = useInstallSlots();
  const folders = useAddonFolders(expansion, serverId);
  const gameDir = useMemo(() => gameDirOf(gamePath), [gamePath]);

  const [installed, setInstalled] = useState<InstalledAddons>({});
  const [allAddons, setAllAddons] = useState<CatalogAddon[]>([]);
  const [scanning, setScanning] = useState(false);
  const [addonsDir, setAddonsDir] = useState('');
  const [search, setSearch] = useState('');
  const [selectedFolder, setSelectedFolder] = useState('all');
  const [queue, setQueue] = useState<string[]>([]);
  const [updatingAll, setUpdatingAll] = useState(false);
  const [leaving, setLeaving] = useState<Set<string>>(new Set());
  const [highlight, setHighlight] = useState(false);
  const [menu, setMenu] = useState<Menu>(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [nested, setNested] = useState<(DeleteModalData & { show: boolean }) | null>(null);
  const [selection, setSelection] = useState<SelectionGroup[]>([]);
  const [viewAll, setViewAll] = useState<{ sorting: string; seq: number } | null>(null);
  const [searchRequest, setSearchRequest] = useState<{ query: string } | null>(null);
  const [authors, setAuthors] = useState<Record<string, AuthorAnswer>>({});
  const scanSeq = useRef(0);
  const lastScan = useRef<{ at: number; key: string }>({ at: 0, key: '' });
  const skipped = useRef(new Set<string>());
  const installedRef = useRef(installed);
  installedRef.current = installed;

  const rescan = useCallback(async () => {
    if (!gamePath || !expansion) return;
    const seq = ++scanSeq.current;
    try {
      const dir = await resolveAddonsFolder(gameDir);
      setAddonsDir(dir);
      await nativeBridge.purgeStaleAddonUndo(dir, undoRegistry.keepIds(dir)).catch(() => undefined);
    } catch {
      // The scan reports folder problems itself.
    }
    const result = await scanInstalledAddons(gamePath, {
      currentExpansion: expansion,
      setScanningAddons: setScanning,
      showToastMessage: (m, k) => toast(m, k),
      setAllAddons,
      skippedAddonFolders: skipped.current,
      fetchGitHubFingerprint: (o, r, g) => fingerprint(o, r, g ?? null),
      onMatchedAddons: (m) => seq === scanSeq.current && setInstalled(m),
      setModalQueue: (groups) => seq === scanSeq.current && setSelection(groups),
      t,
    });
    lastScan.current = { at: Date.now(), key: `${serverId}|${gamePath}` };
    if (seq === scanSeq.current) setInstalled(result);
  }, [gamePath, gameDir, expansion, serverId, toast, t]);

  // A new server or expansion starts from nothing.
  useEffect(() => {
    setInstalled({});
    setAllAddons([]);
    setSelectedFolder('all');
    clearCatalogCaches(expansion);
  }, [serverId, expansion]);

  useEffect(() => {
    if (!props.user || !gamePath || !expansion) return;
    let live = true;
    (async () => {
      try {
        const check = await nativeBridge.checkAddonsFolderWritable(gameDir);
        if (live && !check.writable) setDialog({ kind: 'addonsPermission', error: String((check.error as { code?: string })?.code ?? check.error?.message ?? '') });
      } catch (error) {
        console.warn('[Kestrova] AddOns write check failed:', error);
      }
      const cached = getCachedFullCatalog(expansion);
      if (cached) setAllAddons(cached);
      else fetchFullCatalog(expansion).then((list) => live && setAllAddons(list)).catch((e) => console.error('[Kestrova] Full catalogue failed:', e));
      await rescan();
    })();
    return () => {
      live = false;
    };
  }, [props.user, gamePath, gameDir, expansion, rescan]);

  // My Addons rescans when shown for another server or after 30 s.
  useEffect(() => {
    if (activeTab !== 'myAddons' || !gamePath) return;
    const key = `${serverId}|${gamePath}`;
    const stale = lastScan.current.key !== key || Date.now() - lastScan.current.at > RESCAN_AFTER_MS;
    const empty = Object.keys(installedRef.current).length === 0;
    if (!stale && !empty) return;
    const timer = setTimeout(() => void rescan(), stale ? 100 : 200);
    return () => clearTimeout(timer);
  }, [activeTab, serverId, gamePath, rescan]);

  useEffect(() => {
    const settled = (e: Event) => {
      const dir = (e as CustomEvent).detail?.gameDir;
      if ((!dir || gameDirOf(dir) === gameDir) && !installedAddonScanner.isScanning()) void rescan();
    };
    const silent = () => !installedAddonScanner.isScanning() && void rescan();
    window.addEventListener(INSTALL_SETTLED_EVENT, settled);
    window.addEventListener('silentAddonUpdatesCompleted', silent);
    return () => {
      window.removeEventListener(INSTALL_SETTLED_EVENT, settled);
      window.removeEventListener('silentAddonUpdatesCompleted', silent);
    };
  }, [gameDir, rescan]);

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

  // Leaving drops every undo batch of this AddOns folder.
  useEffect(() => () => void (addonsDir && nativeBridge.purgeStaleAddonUndo(addonsDir, []).catch(() => undefined)), [addonsDir]);

  useEffect(() => {
    props.onAddonFoldersChange(folders.metadata.folders);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [folders.metadata.folders]);
  useEffect(() => {
    props.registerOpenManageFolders(() => setDialog({ kind: 'manage' }));
    return () => props.registerOpenManageFolders(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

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
      const creator = typeof f['creator'] === 'string' && f['creator'] ? decodeEntities(f['creator']) : '';
      if ((a as InstalledAddonEntry).repoImport && !(a as InstalledAddonEntry).catalogMatched && !a.post_author) return 'GitHub Import';
      if (a.customAddon || (a as InstalledAddonEntry).customAddon) return 'Unknown';
      const poster = creatorPoster(a);
      if (poster) {
        const known = authors[poster];
        if (known && 'name' in known) return known.name;
        lookups.ask(poster);
        return known ? creator || 'Unknown' : 'Loading...';
      }
      if (creator) return creator;
      return typeof a.author_name === 'string' && a.author_name ? a.author_name : 'Unknown';
    },
    [authors, lookups],
  );
  const avatarOf = useCallback(
    (a: CatalogAddon): string => {
      const known = authors[creatorPoster(a)];
      return known && 'name' in known && known.avatar ? known.avatar : NO_AVATAR;
    },
    [authors],
  );

  // One row per catalogue id (a sound entry wins over a corrupted one), repository installs once per title.
  const rows = useMemo(() => {
    const byId = new Map<string, InstalledAddonEntry>();
    for (const e of Object.values(installed)) {
      const id = addonUniqueId(e);
      const old = byId.get(id);
      if (!old || (old.corrupted && !e.corrupted)) byId.set(id, e);
    }
    let list = [...byId.values()].filter((e) => matchesAddonSearch(e, search));
    if (selectedFolder === 'ungrouped') list = list.filter((e) => folders.getAddonMeta(addonUniqueId(e)).folderIds.length === 0);
    else if (selectedFolder !== 'all') list = list.filter((e) => folders.getAddonMeta(addonUniqueId(e)).folderIds.includes(selectedFolder));
    const time = (e: InstalledAddonEntry) => (e.lastUpdatedAt ? Date.parse(e.lastUpdatedAt) || 0 : 0);
    return list.sort((a, b) => Number(needsUpdate(b)) - Number(needsUpdate(a)) || time(b) - time(a));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [installed, search, selectedFolder, folders.metadata]);

  const allRows = useMemo(() => {
    const byId = new Map<string, InstalledAddonEntry>();
    for (const e of Object.values(installed)) if (!byId.has(addonUniqueId(e)) || byId.get(addonUniqueId(e))!.corrupted) byId.set(addonUniqueId(e), e);
    return [...byId.values()];
  }, [installed]);
  const updatable = useMemo(() => allRows.filter(countsForUpdateAll), [allRows]);
  const installedIds = useMemo(() => new Set(Object.values(installed).map((e) => Number(e.id)).filter((n) => n > 0)), [installed]);
  const slotList = Object.values(slots);
  const installingIds = useMemo(() => new Map(slotList.filter((s) => s.addonId !== undefined).map((s) => [Number(s.addonId), s] as const)), [slotList]);
  const locked = slotList.length >= 3;

  // The selected folder returns to "all" when it is gone or holds no installed addon.
  useEffect(() => {
    if (selectedFolder === 'all' || selectedFolder === 'ungrouped') return;
    const exists = folders.metadata.folders.some((f) => f.id === selectedFolder);
    const used = allRows.some((e) => folders.getAddonMeta(addonUniqueId(e)).folderIds.includes(selectedFolder));
    if (!exists || (!used && allRows.length > 0)) setSelectedFolder('all');
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [folders.metadata, allRows, selectedFolder]);

  const onPermissionError = useCallback(() => setDialog({ kind: 'permission' }), []);

  const installFromPage = useCallback(
    async (addon: CatalogAddon, o: { event?: MouseEvent | null; reinstall?: boolean; skipCheck?: boolean; skipRefresh?: boolean } = {}): Promise<boolean> => {
      const names = folderPairs(addon).map((p) => p.name);
      if (!o.reinstall) {
        const repo = Object.values(installedRef.current).find((e) => e.repoImport && folderPairs(e).some((p) => names.includes(p.name)));
        if (repo) {
          setDialog({ kind: 'repoConflict', addon });
          return false;
        }
      }
      const id = addonUniqueId(addon);
      if (getInstallSlot(id) || listInstallSlots().some((s) => Number(s.addonId) === addon.id)) return false;
      if (installSlotCount() >= 3 || !acquireInstallSlot(id, { addonId: addon.id, gameDir, folderNames: names })) {
        toast(tr(null, 'You can install up to {{count}} addons at once. Wait for one to finish, then try again.', { count: 3 }), 'warning');
        return false;
      }
      if (o.event?.nativeEvent?.isTrusted) {
        const target = o.event.target as Element | null;
        flyToDownloads(target?.closest?.('[data-addon-id]') ?? document.querySelector(`[data-addon-id="${addon.id}"]`), String(addon.featured_image ?? ''));
      }
      try {
        const ok = await installAddon(addon as never, o.event ?? null, !!o.reinstall, !!o.skipCheck, {
          gameDir,
          currentExpansion: expansion,
          serverId,
          serverName: props.serverName || expansion || 'Unknown Server',
          installedAddons: installedRef.current as never,
          allAddons,
          normalizeTitle,
          parseSerializedPHPArray,
          findChildAddons: findChildAddons as never,
          findParentAddons: findParentAddons as never,
          fetchGitHubFingerprint: fingerprint,
          showToastMessage: toast,
          setInstallingAddonStep: (step) => step !== null && updateInstallSlot(id, { step }),
          setProgress: (progress) => updateInstallSlot(id, { progress }),
          setShowDeleteModal: (show) => !show || setNested((n) => (n ? { ...n, show: true } : n)),
          setDeleteModalData: (data) => setNested((n) => (data.addon || data.newAddon ? { ...data, show: n?.show ?? false } : n)),
          downloadsContext: downloads,
          queuedAddons: queue,
          skipRefresh: true,
          onPermissionError,
          t,
        });
        if (ok && !Object.values(installedRef.current).some((e) => Number(e.id) === addon.id)) {
          const main = folderPairs(addon).find((p) => p.main)?.name ?? String(addon.id);
          setInstalled((m) => ({ ...m, [m[main] ? `__pending-${addon.id}` : main]: { ...(addon as InstalledAddonEntry), localVersion: String(addon.custom_fields?.version ?? '') } }));
        }
        return ok === true;
      } finally {
        releaseInstallSlot(id, { gameDir, addonId: addon.id });
      }
    },
    [gameDir, expansion, serverId, props.serverName, allAddons, toast, tr, downloads, queue, onPermissionError, t],
  );

  const deleteCtx = useCallback(
    (): DeleteContext => ({
      files: nativeBridge,
      registry: undoRegistry,
      showToastMessage: toast,
      rescan,
      addonsDir,
      installedAddons: installedRef.current as never,
      normalizeTitle,
      findParentAddons: findParentAddons as never,
      findChildAddons: findChildAddons as never,
      openDeleteConfirmation: (d) => setNested({ ...d, show: true }),
      hideContextMenu: () => setMenu(null),
      openPermissionDialog: onPermissionError,
      countUninstall,
      getAddonUniqueId: (a) => addonUniqueId(a),
      displayTitle: addonTitle,
      markLeaving: (ids) => setLeaving((s) => new Set([...s, ...ids.map(String)])),
      unmarkLeaving: (ids) => setLeaving((s) => new Set([...s].filter((x) => !ids.map(String).includes(x)))),
      t,
    }),
    [toast, rescan, addonsDir, onPermissionError, t],
  );

  const updateRepo = useCallback(
    async (entry: InstalledAddonEntry, gitRef?: string) => {
      await updateRepoAddon(entry, { gameDir, showToastMessage: toast, t, fetchGitHubFingerprint: fingerprint, currentExpansion: expansion, getAddonUniqueId: (e) => addonUniqueId(e as CatalogAddon), refreshAddonsData: rescan, skipRefresh: true, ...(gitRef ? { gitRef } : {}) });
    },
    [gameDir, toast, t, expansion, rescan],
  );

  const updateFromPage = useCallback(
    async (addon: CatalogAddon, skipRefresh = false): Promise<boolean> => {
      try {
        const { newer, tocVersion } = await pageUpdateCheck(nativeBridge, addonsDir, addon, async () => {
          const repo = gitHubRepoOf(addon.custom_fields?.website_link);
          if (!repo) return null;
          return (await fingerprint(repo.owner, repo.repo, (addon as InstalledAddonEntry).localGitRef ?? null)).value;
        });
        if (!newer) {
          toast(tr(null, 'The addon is already up-to-date: v{{version}}', { version: tocVersion }), 'info');
          return true;
        }
        return await installFromPage(addon, { reinstall: true, skipRefresh });
      } catch (error) {
        console.error('[Kestrova] Update failed:', error);
        toast(tr('toasts.failedToUpdateAddonWithTitle', 'Failed to update "{{addonTitle}}".', { addonTitle: addonTitle(addon) }), 'danger');
        return false;
      }
    },
    [addonsDir, toast, tr, installFromPage],
  );

  const updateRow = useCallback(
    async (row: InstalledAddonEntry) => {
      if (row.repoImport) {
        try {
          await updateRepo(row);
        } catch (error) {
          toast((error as Error)?.message || tr('toasts.failedToUpdateFromRepository', 'Failed to update from the repository.'), 'danger');
        }
        return;
      }
      await installFromPage(row, { reinstall: true });
    },
    [updateRepo, installFromPage, toast, tr],
  );

  const updateAll = useCallback(async () => {
    const list = allRows.filter(countsForUpdateAll);
    if (list.length === 0) return void toast(tr('addons.noAddonsNeedUpdating', 'No addons need updating.'), 'info');
    setUpdatingAll(true);
    setQueue(list.map(addonUniqueId));
    try {
      // An addon whose install failed has shown its own error; the summary must not claim success.
      let failed = 0;
      for (const row of list) {
        if (row.repoImport) await updateRepo(row);
        else if (!(await updateFromPage(row, true))) failed++;
        setQueue((q) => q.filter((x) => x !== addonUniqueId(row)));
      }
      await rescan();
      if (failed > 0) toast(tr('toasts.failedToUpdateAllAddons', 'Failed to update all addons.'), 'danger');
      else toast(tr('addons.allAddonsUpdatedSuccessfully', 'All addons updated successfully.'), 'success');
      await rescan();
    } catch (error) {
      console.error('[Kestrova] Update all failed:', error);
      toast(tr('toasts.failedToUpdateAllAddons', 'Failed to update all addons.'), 'danger');
    } finally {
      setQueue([]);
      setUpdatingAll(false);
    }
  }, [allRows, toast, tr, updateRepo, updateFromPage, rescan]);

  const installedEntryFor = (addon: CatalogAddon) => {
    const key = normalizeTitle(addon.custom_fields?.title_toc || addonTitle(addon));
    return Object.entries(installedRef.current).find(([, e]) => Number(e.id) === addon.id || normalizeTitle(addonTitle(e)) === key || (e.custom_fields?.title_toc && normalizeTitle(e.custom_fields.title_toc) === key));
  };

  const toggleAddonUpdates = async (addon: CatalogAddon) => {
    setMenu(null);
    const found = installedEntryFor(addon);
    if (!found) return void toast(tr('toasts.addonNotFoundInInstalled', 'Addon not found in installed addons.'), 'danger');
    const [key, entry] = found;
    const main = folderPairs(entry).find((p) => p.main)?.name ?? key;
    const outcome = await toggleUpdates(nativeBridge, addonsDir, main);
    const addonTitleText = addonTitle(entry);
    if (outcome.kind === 'no-file') return void toast(tr('toasts.kestrovaFileNotFound', 'Kestrova file not found for this addon.'), 'danger');
    if (outcome.kind === 'failed') return void toast(tr('toasts.failedToUpdateAddonSettings', 'Failed to update addon settings.'), 'danger');
    setInstalled((m) => ({ ...m, [key]: { ...entry, disableUpdates: outcome.kind === 'disabled' } }));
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

  const openDetails = async (addon: CatalogAddon) => {
    if ((addon as InstalledAddonEntry).repoImport) return;
    setDialog({ kind: 'details', addon });
  };

  const openVariations = async (row: InstalledAddonEntry) => {
    try {
      const find = async (id: unknown) => allAddons.find((a) => a.id === Number(id)) ?? (await fetchAddonById(expansion, String(id)));
      const variation = row.custom_fields?.variation;
      const main = variation && String(variation) !== '0' ? await find(variation) : row;
      const list = [main];
      for (const id of parseSerializedPHPArray(main.custom_fields?.has_variations)) {
        try {
          const v = await find(id);
          if (!list.some((x) => x.id === v.id)) list.push(v);
        } catch {
          // An unavailable variation is left out.
        }
      }
      setDialog({ kind: 'variations', addon: row, list });
    } catch {
      toast(tr('toasts.failedToLoadVariations', 'Failed to load variations.'), 'danger');
    }
  };

  const switchVariation = async (current: InstalledAddonEntry, next: CatalogAddon) => {
    const children = findChildAddons(current, installedRef.current);
    if (children.length > 0) {
      setDialog(null);
      setNested({ addon: current, newAddon: next, parents: [], children, isInstallation: true, show: true });
      return;
    }
    // The new variation is placed first; the engine moves the family's old folders aside itself.
    const ok = await installFromPage(next, { reinstall: true });
    if (ok) {
      toast(tr(null, 'Switched to variation: {{addonTitle}}', { addonTitle: addonTitle(next) }), 'success');
      setDialog(null);
      await rescan();
    } else toast(tr('toasts.failedToSwitchVariations', 'Failed to switch variations.'), 'danger');
  };

  const menuFor = (addon: CatalogAddon, e: MouseEvent, fromButton = false) => {
    e.preventDefault();
    e.stopPropagation();
    if (addon.customAddon || (addon as InstalledAddonEntry).customAddon) return;
    if (fromButton && menu?.addon === addon) return setMenu(null);
    const rect = fromButton ? (e.currentTarget as HTMLElement).getBoundingClientRect() : null;
    const x = rect ? rect.left + rect.width / 2 : e.clientX;
    const y = rect ? rect.bottom : e.clientY;
    setMenu({ addon, x: Math.max(10, Math.min(x, window.innerWidth - 360)), y: Math.max(10, y) });
  };

  const onImportAddon = async (addon: CatalogAddon) => {
    if (!gameDir) {
      toast(tr(null, 'Your game directory is not configured for this expansion.'), 'danger');
      return false;
    }
    return installFromPage(addon, { reinstall: true });
  };

  const resolveImportAddons = async (ids: number[]) => {
    const { mapWithLimit } = await import('../../engine/mapWithLimit');
    return mapWithLimit(ids, 4, async (id) => {
      const known = allAddons.find((a) => a.id === id);
      if (known) return known;
      try {
        return await fetchAddonById(expansion, id);
      } catch {
        return { id, title: `Addon ${id}`, featured_image: 'public/default-image.jpg' } as CatalogAddon;
      }
    });
  };

  const menuEntries = (addon: CatalogAddon) => {
    const found = installedEntryFor(addon);
    const entry = found?.[1] ?? null;
    const items: Array<{ label: string; run: () => unknown; sub?: string[] }> = [];
    if (entry?.repoImport) {
      const url = String(entry.custom_fields?.repo_url || entry.custom_fields?.website_link || '');
      items.push({ label: tr('contextMenu.viewOnGitHub', 'View on GitHub'), run: () => (setMenu(null), openExternalLink(url)) });
      items.push({ label: tr('contextMenu.switchBranch', 'Switch branch'), run: () => (setMenu(null), setDialog({ kind: 'repo', mode: 'switchBranch', entry })) });
    } else {
      items.push({ label: entry ? tr('contextMenu.reinstallAddon', 'Reinstall addon') : tr('contextMenu.installAddon', 'Install addon'), run: () => (setMenu(null), installFromPage(addon, { reinstall: !!entry })) });
      items.push({ label: tr('contextMenu.viewDetails', 'View details'), run: () => (setMenu(null), openDetails(addon)) });
      if (selectedFolder !== 'all' && selectedFolder !== 'ungrouped' && entry)
        items.push({
          label: tr('contextMenu.removeFromFolder', 'Remove from folder'),
          run: () => {
            setMenu(null);
            const uid = addonUniqueId(entry);
            folders.setAddonFolders(uid, folders.getAddonMeta(uid).folderIds.filter((x) => x !== selectedFolder));
            toast(tr(null, 'Addon removed from folder'), 'success');
          },
        });
      else if (entry) items.push({ label: tr('contextMenu.addToFolder', 'Add to folder'), run: () => (setMenu(null), setDialog({ kind: 'move', addons: [entry] })) });
    }
    if (entry) {
      const names = folderPairs(entry).map((p) => p.name);
      if (names.length === 1) items.push({ label: tr('contextMenu.browseFolder', 'Browse folder'), run: () => browseFolder(names[0]!) });
      else if (names.length > 1) items.push({ label: tr('contextMenu.browseFolder', 'Browse folder'), run: () => undefined, sub: names });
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
            else setDialog({ kind: 'report', addon });
          },
        });
    }
    if (entry) items.push({ label: tr('contextMenu.deleteThisAddon', 'Delete'), run: () => (setMenu(null), deleteAddon(deleteCtx(), entry)) });
    return items;
  };

  // What the browse and discover tabs' addon cards share.
  const catalogueCardProps = {
    installedIds,
    installingIds,
    locked,
    authorOf,
    avatarOf,
    tr,
    onInstall: (a: CatalogAddon, e: MouseEvent) => void installFromPage(a, { event: e }),
    onOpen: (a: CatalogAddon) => void openDetails(a),
    onContextMenu: menuFor,
  };

  const close = () => setDialog(null);
  const slotOf = (a: CatalogAddon) => getInstallSlot(addonUniqueId(a)) ?? listInstallSlots().find((s) => Number(s.addonId) === a.id) ?? null;

  return (
    <div className="addons-page" data-testid="addons-page" data-tab={activeTab} onClick={() => menu && setMenu(null)}>
      {activeTab === 'myAddons' && (
        <MyAddonsTab
          rows={rows}
          installed={installed}
          folders={folders.metadata.folders}
          folderIdsOf={(id) => folders.getAddonMeta(id).folderIds}
          selectedFolder={selectedFolder}
          onSelectFolder={setSelectedFolder}
          onEditFolder={(folder) => setDialog({ kind: 'folderEdit', folder })}
          onDeleteFolder={(f) => (folders.deleteFolder(f.id), toast(tr(null, 'Folder deleted'), 'success'))}
          onReorderFolders={folders.reorderFolders}
          search={search}
          onSearch={setSearch}
          updateAllCount={updatable.length}
          updateAllDisabled={updatingAll || slotList.length > 0}
          queued={new Set(queue)}
          slotOf={slotOf}
          leaving={leaving}
          scanning={scanning}
          highlight={highlight}
          authorOf={authorOf}
          avatarOf={avatarOf}
          tr={tr}
          onUpdateAll={() => void updateAll()}
          onUpdate={(r) => void updateRow(r)}
          onDelete={(r) => void deleteAddon(deleteCtx(), r)}
          onDeleteSelected={(list) => void deleteAddons(deleteCtx(), list)}
          onOpen={(r) => void openDetails(r)}
          onContextMenu={menuFor}
          onSwitchVariation={(r) => void openVariations(r)}
          onExport={() => setDialog({ kind: 'export' })}
          onImport={() => setDialog({ kind: 'import' })}
          onInstallFromGitHub={() => setDialog({ kind: 'repo', mode: 'install' })}
          onRefresh={async () => {
            await rescan();
            toast(tr(null, 'Your installed addons list was refreshed.'), 'success');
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
            onPermissionError={onPermissionError}
          />
        </Suspense>
      )}
      {menu && <AddonContextMenu x={menu.x} y={menu.y} items={menuEntries(menu.addon).map((i) => ({ ...i, sub: i.sub?.map((name) => ({ label: name, run: () => browseFolder(name) })) }))} />}
      <Suspense fallback={null}>
        {dialog?.kind === 'details' && (
          <AddonModal
            show
            onHide={close}
            addon={dialog.addon}
            installedAddon={installedEntryFor(dialog.addon)?.[1] ?? null}
            installing={slotOf(dialog.addon)}
            installLocked={locked}
            onInstall={(a) => void installFromPage(a)}
            onReinstall={(a) => void updateFromPage(a)}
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
            onSave={({ name, color }) => {
              if (dialog.folder) folders.updateFolder(dialog.folder.id, { name, color });
              else {
                const id = folders.createFolder(name, color);
                toast(tr(null, 'Folder created'), 'success');
                if (id && dialog.pending) {
                  for (const a of dialog.pending.addons) folders.setAddonFolders(addonUniqueId(a), [...dialog.pending.ids, id]);
                  toast(dialog.pending.addons.length > 1 ? tr(null, 'Addons added to folder') : tr(null, 'Addon added to folder'), 'success');
                }
              }
              close();
            }}
          />
        )}
        {dialog?.kind === 'move' && (
          <MoveToFolderModal
            show
            addons={dialog.addons}
            folders={folders.metadata.folders}
            currentOf={(a) => folders.getAddonMeta(addonUniqueId(a)).folderIds}
            onClose={close}
            tr={tr}
            onCreateFolder={(ids) => setDialog({ kind: 'folderEdit', folder: null, pending: { addons: dialog.addons, ids } })}
            onMove={(ids) => {
              for (const a of dialog.addons) folders.setAddonFolders(addonUniqueId(a), ids);
              const many = dialog.addons.length > 1;
              toast(ids.length === 0 ? tr(null, many ? 'Addons removed from folders' : 'Addon removed from folders') : tr(null, many ? 'Addons added to folder' : 'Addon added to folder'), 'success');
              close();
            }}
          />
        )}
        {dialog?.kind === 'manage' && (
          <ManageFoldersModal
            show
            folders={folders.metadata.folders}
            countOf={(id) => allRows.filter((e) => folders.getAddonMeta(addonUniqueId(e)).folderIds.includes(id)).length}
            onClose={close}
            onEditFolder={(folder) => setDialog({ kind: 'folderEdit', folder })}
            onDeleteFolder={(f) => (folders.deleteFolder(f.id), toast(tr(null, 'Folder deleted'), 'success'))}
            tr={tr}
          />
        )}
        {dialog?.kind === 'export' && <ExportModal show onClose={close} installedAddons={scanning && allRows.length === 0 ? null : allRows} showToastMessage={toast} tr={tr} />}
        {dialog?.kind === 'import' && <ImportModal show onClose={close} resolveImportAddons={resolveImportAddons} onImportAddon={onImportAddon} tr={tr} />}
        {dialog?.kind === 'report' && (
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
              if (outcome === 'sent') toast(tr(null, 'Report submitted successfully.'), 'success');
              else if (outcome === 'no-token') toast(tr(null, 'Failed to authenticate. Please try again.'), 'danger');
              else toast(tr(null, 'Failed to submit report.'), 'danger');
              close();
            }}
          />
        )}
        {dialog?.kind === 'variations' && (
          <SwitchVariationModal show onHide={close} currentAddon={dialog.addon} availableVariations={dialog.list} slotOf={slotOf} onSwitchVariation={(v) => void switchVariation(dialog.addon, v)} tr={tr} />
        )}
        {dialog?.kind === 'repo' && (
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
                if (entry) await updateRepo(entry, ref);
                else
                  await installRepoAddon(url, {
                    gameDir,
                    gitRef: ref,
                    currentExpansion: expansion,
                    showToastMessage: toast,
                    t,
                    fetchGitHubFingerprint: fingerprint,
                    refreshAddonsData: rescan,
                    onConflict: (names) => setDialog({ kind: 'folderConflict', folders: names }),
                  });
              } catch (error) {
                const fallback = entry ? tr('toasts.failedToSwitchRepositoryBranch', 'Failed to switch the repository branch.') : tr('toasts.failedToInstallFromRepository', 'Failed to install from the repository.');
                toast((error as Error)?.message || fallback, 'danger');
                throw error;
              }
            }}
          />
        )}
        {dialog?.kind === 'repoConflict' && (
          <InfoDialog
            title={tr(null, 'Addon Already Installed')}
            lines={[tr(null, 'You already have this addon installed manually or from a GitHub repository.'), tr(null, 'If you want to overwrite the manual installation with the backend version, click the button below.')]}
            step={dialog.step}
            onClose={close}
            actionLabel={tr('addons.install', 'Install')}
            onAction={async () => {
              const addon = dialog.addon;
              const names = new Set(folderPairs(addon).map((p) => p.name));
              try {
                setDialog({ kind: 'repoConflict', addon, step: tr('addons.installationSteps.deletingRepoAddon', 'Deleting repo addon...') });
                await runExclusive(async () => {
                  for (const e of Object.values(installedRef.current).filter((x) => x.repoImport && folderPairs(x).some((p) => names.has(p.name))))
                    for (const p of folderPairs(e)) {
                      const path = pathJoin(addonsDir, p.name);
                      if (isPathInside(path, addonsDir) && (await nativeBridge.fileExists(path))) await nativeBridge.deleteFolder(path);
                    }
                });
                await rescan();
                setDialog({ kind: 'repoConflict', addon, step: tr('addons.installationSteps.installingAddonFromBackend', 'Installing addon from backend...') });
                await installFromPage(addon, { reinstall: true, skipCheck: true });
                close();
              } catch {
                toast(tr(null, 'Failed to overwrite addon. Please try again.'), 'danger');
                close();
              }
            }}
          />
        )}
        {dialog?.kind === 'folderConflict' && (
          <InfoDialog
            title={tr(null, 'Installation Conflict')}
            items={dialog.folders}
            lines={[tr(null, 'This usually means you already have an addon installed that uses the same folder names. Please remove the conflicting addon first, or choose a different repository.')]}
            onClose={close}
          />
        )}
        {dialog?.kind === 'permission' && (
          <InfoDialog
            title={tr(null, 'Permission Error')}
            lines={[tr(null, "This action couldn't be completed because your World of Warcraft installation is located in a protected directory."), tr(null, 'Fix write permissions for that folder, or move/choose a WoW installation you can write to.')]}
            onClose={close}
            closeLabel={tr('modals.permissionError.understand', 'I understand')}
          />
        )}
        {dialog?.kind === 'addonsPermission' && (
          <InfoDialog
            title={tr(null, 'Addon Folder Permission Issue')}
            lines={[dialog.error, ...(dialog.failed ? [tr(null, 'Could not fix permissions automatically.'), tr(null, 'If this keeps happening, fix write permissions on the game folder or choose a writable installation.')] : [])]}
            onClose={close}
            actionLabel={tr(null, 'Fix Automatically')}
            onAction={async () => {
              try {
                const r = await nativeBridge.fixAddonsFolderPermissions(gameDir);
                if (r.writable) {
                  close();
                  toast(tr(null, 'AddOns folder permissions fixed. You can now install and manage addons.'), 'success');
                  return;
                }
              } catch {
                // Shown below.
              }
              setDialog({ kind: 'addonsPermission', error: dialog.error, failed: true });
            }}
          />
        )}
        {nested?.show && (
          <NestedAddonConfirm
            show
            tr={tr}
            addonToDelete={nested.addon as CatalogAddon | null}
            newAddon={nested.newAddon ?? null}
            parentWarnings={nested.parents as CatalogAddon[]}
            nestedAddons={nested.children as CatalogAddon[]}
            isInstallation={!!nested.isInstallation}
            onClose={() => setNested(null)}
            onConfirmDelete={async (ids) => {
              const data = nested;
              setNested(null);
              const kept = (data.children as CatalogAddon[]).filter((c) => ids.includes(c.id));
              if (data.isInstallation && data.newAddon) {
                await continueNestedInstall(
                  { install: (a) => installFromPage(a, { reinstall: true, skipCheck: true }), deleteFolder: (path) => runExclusive(() => nativeBridge.deleteFolder(path)), fileExists: nativeBridge.fileExists, rescan, toast: (m, k) => toast(tr(null, m), k), addonsDir },
                  data.addon as CatalogAddon | null,
                  data.newAddon,
                  kept,
                );
              } else if (data.addon) await confirmNestedDelete(deleteCtx(), data.addon as CatalogAddon, kept);
            }}
          />
        )}
        {selection.length > 0 && (
          <AddonSelectionModal
            group={selection[0]!}
            tr={tr}
            gameDir={gameDir}
            addonsDir={addonsDir}
            toast={toast}
            onDone={(installedEntry) => {
              if (installedEntry) setInstalled((m) => ({ ...m, ...installedEntry }));
              setSelection((s) => s.slice(1));
            }}
            onSkip={(folder) => skipped.current.add(folder)}
          />
        )}
      </Suspense>
      <ToastContainer toasts={toasts} onRemove={removeToast} />
    </div>
  );
}
