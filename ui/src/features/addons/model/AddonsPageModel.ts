// The addons page's state and actions, free of React: the installed list and its scans, installs
// and updates started from the page, "Update All", and the stack of open dialogs. A dialog is closed
// by its own id, so one opened by an action outlives the dialog that started the action.
import { pathNormalize } from '../../../bridge/paths';
import { stripExecutable } from '../../../engine/addonsFolder';
import { folderPairs, type CatalogAddon } from '../../../engine/catalog/types';
import type { DeleteModalData } from '../../../engine/install';
import type { DownloadsController } from '../../../engine/downloads/DownloadsStore';
import { MAX_INSTALL_SLOTS, type InstallQueueEntry } from '../../../engine/install-queue/AddonInstallQueue';
import { parseSerializedPHPArray } from '../../../engine/install/family';
import { findInstalledEntry, foldersListedByOthers, slotOfRepoInstall } from '../../../engine/install/identity';
import { keptAsideOf, keptAsideToast } from '../../../engine/install/keptAside';
import { NO_ADDON_IN_ARCHIVE } from '../../../engine/install/placement';
import { INVALID_INSTALL_PATH, NO_SOURCE_URL } from '../../../engine/install/selectionInstall';
import { messageOf } from '../../../engine/install/types';
import { UNDO_TOAST_MS } from '../../../engine/install/undoableDelete';
import { mapWithLimit } from '../../../engine/mapWithLimit';
import type { InstalledAddonEntry, InstalledAddons, SelectionGroup } from '../../../engine/scan/types';
import { resolveRepoDownloadTarget } from '../../../engine/github/GitHubRepoHelpers';
import { followedFingerprint } from '../../../engine/github/outdatedChecks';
import type { AddonFolder } from '../logic/grouping';
import { addonUniqueId, findChildAddons, findParentAddons } from '../logic/nested';
import { continueNestedInstall } from '../logic/nestedInstall';
import { repoFailureText } from '../logic/repoErrors';
import { addonTitle, normalizeTitle } from '../logic/text';
import { countsForUpdateAll } from '../logic/updateState';
import { pageUpdateCheck, type UpdateCheckFiles } from '../pageActions';
import type { InstallEvent, PageEngine } from './pageEngine';


export type Dialog =
  | { kind: 'details'; addon: CatalogAddon; loading: boolean }
  | { kind: 'folderEdit'; folder: AddonFolder | null; pending?: { addons: CatalogAddon[]; ids: string[]; clearSelection?: boolean } }
  | { kind: 'move'; addons: CatalogAddon[]; clearSelection?: boolean }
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
  | { kind: 'nested'; data: DeleteModalData };

export type OpenDialog = Dialog & { id: number };

export interface PageState {
  installed: InstalledAddons;
  allAddons: CatalogAddon[];
  scanning: boolean;
  addonsDir: string;
  updateQueue: string[];
  updatingAll: boolean;
  dialogs: OpenDialog[];
  selectionGroups: SelectionGroup[];
}

export type Toast = (message: string, kind?: string, options?: Record<string, unknown>) => unknown;
export type Tr = (key: string | null, english: string, vars?: Record<string, unknown>) => string;

export interface PageContext {
  gamePath: string;
  expansion: string;
  serverId: string;
  serverName: string;
  toast: Toast;
  tr: Tr;
  t: (key: string, params?: Record<string, unknown>) => string;
  downloads: DownloadsController | null;
  files: UpdateCheckFiles;
}

export interface InstallRequest {
  event?: InstallEvent;
  reinstall?: boolean;
  skipNestedCheck?: boolean;
  // Called once the slot is taken: the view plays the install animation.
  onStarted?: () => void;
  // The conflict dialog's "Install": the repository installs' folders this install takes over.
  replaceFolders?: string[];
}

export const gameDirOf = (gamePath: string): string => stripExecutable(pathNormalize(gamePath || ''));

const emptyState = (): PageState => ({ installed: {}, allAddons: [], scanning: false, addonsDir: '', updateQueue: [], updatingAll: false, dialogs: [], selectionGroups: [] });

// One row per unique id (a sound entry wins over a corrupted one).
export function distinctRows(installed: InstalledAddons): InstalledAddonEntry[] {
  const byId = new Map<string, InstalledAddonEntry>();
  for (const e of Object.values(installed)) {
    const id = addonUniqueId(e);
    const old = byId.get(id);
    if (!old || (old.corrupted && !e.corrupted)) byId.set(id, e);
  }
  return [...byId.values()];
}

export class AddonsPageModel {
  private current: PageState = emptyState();
  private readonly listeners = new Set<() => void>();
  private ctx: PageContext;
  // Raised when the page turns to another server or expansion: scans started before answer nothing.
  private serverTurn = 0;
  // The scan whose reports the page shows: the one the latest rescan got (a rescan that joined a
  // scan not yet reading the folder gets that scan, so its reports count).
  private shownScan: Promise<InstalledAddons> | null = null;
  // Scans that failed; a rescan that joined one learns it here.
  private readonly failedScans = new WeakSet<Promise<InstalledAddons>>();
  private nextDialogId = 1;
  private pendingNested: DeleteModalData | null = null;
  readonly skippedFolders = new Set<string>();

  constructor(
    private readonly engine: PageEngine,
    ctx: PageContext,
  ) {
    this.ctx = ctx;
  }

  get state(): PageState {
    return this.current;
  }

  get gameDir(): string {
    return gameDirOf(this.ctx.gamePath);
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): PageState => this.current;

  private set(patch: Partial<PageState> | ((s: PageState) => Partial<PageState>)): void {
    const p = typeof patch === 'function' ? patch(this.current) : patch;
    this.current = { ...this.current, ...p };
    for (const l of [...this.listeners]) l();
  }

  // The page's latest props and texts; taking them changes no state, so a view may call it while rendering.
  configure(ctx: PageContext): void {
    this.ctx = ctx;
  }

  // A new server or expansion starts from nothing; a scan still running for the old one is ignored.
  reset(): void {
    this.serverTurn++;
    this.shownScan = null;
    this.set({ installed: {}, allAddons: [], selectionGroups: [], addonsDir: '' });
  }

  // ---- dialogs ----

  openDialog(dialog: Dialog): number {
    const id = this.nextDialogId++;
    this.set((s) => ({ dialogs: [...s.dialogs, { ...dialog, id } as OpenDialog] }));
    return id;
  }

  closeDialog(id: number): void {
    if (!this.current.dialogs.some((d) => d.id === id)) return;
    this.set((s) => ({ dialogs: s.dialogs.filter((d) => d.id !== id) }));
  }

  replaceDialog(id: number, dialog: Dialog): void {
    this.set((s) => ({ dialogs: s.dialogs.map((d) => (d.id === id ? ({ ...dialog, id } as OpenDialog) : d)) }));
  }

  private patchDialog(id: number, patch: Partial<Dialog>): void {
    this.set((s) => ({ dialogs: s.dialogs.map((d) => (d.id === id ? ({ ...d, ...patch } as OpenDialog) : d)) }));
  }

  openPermissionError = (): void => {
    if (!this.current.dialogs.some((d) => d.kind === 'permission')) this.openDialog({ kind: 'permission' });
  };

  // ---- start and scans ----

  async start(): Promise<void> {
    const { expansion, gamePath } = this.ctx;
    if (!gamePath || !expansion) return;
    try {
      const check = await this.engine.files.checkAddonsFolderWritable(this.gameDir);
      if (!check.writable) this.openDialog({ kind: 'addonsPermission', error: String(check.error?.code ?? check.error?.message ?? '') });
    } catch (error) {
      console.warn('[Kestrova] AddOns write check failed:', error);
    }
    const cached = this.engine.cachedCatalog(expansion);
    if (cached) this.set({ allAddons: cached });
    else
      this.engine.fetchCatalog(expansion).then(
        (list) => expansion === this.ctx.expansion && this.set({ allAddons: list }),
        (error) => console.error('[Kestrova] Full catalogue failed:', error),
      );
    await this.rescan();
  }

  // The remote fingerprint of a GitHub-hosted addon at the reference it follows: its own, else the
  // branch chosen for this server's expansion.
  private remoteFingerprint(entry: CatalogAddon & { localGitRef?: string | null }, link: unknown): Promise<string | null> {
    const checks = {
      fingerprint: (owner: string, repo: string, gitRef?: string | null) => this.engine.fingerprint(owner, repo, gitRef ?? null),
      resolveTarget: (args: { url: string; expansion?: unknown }) => resolveRepoDownloadTarget((o, r) => this.engine.inspectRepo(o, r), args),
    };
    return followedFingerprint(checks, entry, link, this.ctx.expansion);
  }

  // Whether a GitHub-hosted entry's remote fingerprint differs from the one installed.
  private outdated = async (entry: InstalledAddonEntry): Promise<boolean> => {
    const fields = entry.custom_fields ?? {};
    if (!entry.localGitFingerprint) return false;
    try {
      const remote = await this.remoteFingerprint(entry, entry.repoImport ? fields.repo_url || fields.website_link : fields.website_link);
      return Boolean(remote) && remote !== entry.localGitFingerprint;
    } catch (error) {
      console.warn('[Kestrova] GitHub update check failed:', error);
      return false;
    }
  };

  // Answers whether the scan succeeded for the server still shown.
  rescan = async (): Promise<boolean> => {
    const { gamePath, expansion } = this.ctx;
    if (!gamePath || !expansion) return false;
    // Only the latest scan's answer is shown: an older one that already read the folder may miss
    // a change made since (the scanner runs the newer one after it).
    const turn = this.serverTurn;
    const ticket: { job?: Promise<InstalledAddons> } = {};
    const live = () => turn === this.serverTurn && ticket.job !== undefined && ticket.job === this.shownScan;
    try {
      const dir = await this.engine.resolveAddonsFolder(this.gameDir);
      if (turn === this.serverTurn) this.set({ addonsDir: dir });
      await this.engine.files.purgeStaleUndo(dir).catch(() => undefined);
    } catch {
      // The scan reports folder problems itself.
    }
    ticket.job = this.engine.scan(gamePath, {
      currentExpansion: expansion,
      setScanningAddons: (scanning) => this.set({ scanning }),
      showToastMessage: (m, k) => this.ctx.toast(m, k),
      setAllAddons: (list) => live() && this.set({ allAddons: list }),
      skippedAddonFolders: this.skippedFolders,
      // No fingerprint function of its own: the scan then asks these checks, which follow the
      // branch chosen for the expansion when an entry names no reference.
      checkIfGitHubOutdated: this.outdated,
      checkIfRepoOutdated: this.outdated,
      onMatchedAddons: (m) => live() && this.set({ installed: m }),
      onScanFailed: () => ticket.job && this.failedScans.add(ticket.job),
      setModalQueue: (groups) => live() && this.set({ selectionGroups: groups }),
      t: this.ctx.t,
    });
    if (turn === this.serverTurn) this.shownScan = ticket.job;
    const result = await ticket.job;
    if (live()) this.set({ installed: result });
    return turn === this.serverTurn && !this.failedScans.has(ticket.job);
  };

  // The Refresh button. A failed scan has shown its own error; only a good one counts as refreshed.
  refreshInstalled = async (): Promise<boolean> => {
    const refreshed = await this.rescan();
    if (refreshed) this.ctx.toast(this.ctx.tr('toasts.addonsRefreshed', 'Your installed addons list was refreshed.'), 'success');
    return refreshed;
  };

  // ---- installs ----

  // Leaving the page drops every undo batch of its AddOns folder, in the extraction chain so that
  // no install is moving folders meanwhile.
  purgeUndoOnLeave(addonsDir: string): void {
    this.engine.files.purgeAllUndo(addonsDir).catch(() => undefined);
  }

  // A repository install is busy too while a background update of it holds a slot of another name.
  slotOf = (addon: CatalogAddon): InstallQueueEntry | null => {
    const slots = this.engine.slots;
    const held = slots.get(addonUniqueId(addon));
    if (held) return held;
    const all = slots.list();
    return all.find((s) => addon.id > 0 && s.addonId !== undefined && Number(s.addonId) === addon.id) ?? slotOfRepoInstall(all, addon, this.gameDir) ?? null;
  };

  private conflictingRepoInstalls(addon: CatalogAddon): InstalledAddonEntry[] {
    const names = new Set(folderPairs(addon).map((p) => p.name));
    return Object.values(this.current.installed).filter((e) => e.repoImport && folderPairs(e).some((p) => names.has(p.name)));
  }

  // The engine reports the steps after the download to the downloads list; the slot shows them too.
  private mirroredDownloads(slotId: string): DownloadsController | null {
    const d = this.ctx.downloads;
    if (!d) return null;
    const slots = this.engine.slots;
    return {
      addDownload: (id, data) => d.addDownload(id, data),
      updateDownload: (id, patch) => {
        d.updateDownload(id, patch);
        const mirror: Record<string, unknown> = {};
        if (typeof patch.progress === 'number' && patch.progress > 0 && patch.status !== 'completed') mirror['progress'] = patch.progress;
        if (typeof patch.step === 'string' && patch.step && patch.status !== 'completed' && patch.status !== 'error') mirror['step'] = patch.step;
        if (Object.keys(mirror).length > 0) slots.update(slotId, mirror);
      },
      removeDownload: (id) => d.removeDownload(id),
      completeDownload: (id, info) => d.completeDownload(id, info),
      get downloads() {
        return d.downloads;
      },
      get activeDownloads() {
        return d.activeDownloads;
      },
    };
  }

  installFromPage = async (addon: CatalogAddon, request: InstallRequest = {}): Promise<boolean> => {
    const { tr, toast } = this.ctx;
    // A reinstall too: the repository install is only replaced once the user agreed.
    if (!request.replaceFolders && this.conflictingRepoInstalls(addon).length > 0) {
      this.openDialog({ kind: 'repoConflict', addon });
      return false;
    }
    const id = addonUniqueId(addon);
    const names = folderPairs(addon).map((p) => p.name);
    const slots = this.engine.slots;
    if (this.slotOf(addon)) return false;
    const gameDir = this.gameDir;
    if (!slots.acquire(id, { addonId: addon.id, gameDir, folderNames: names })) {
      toast(this.queueFullText(), 'warning');
      return false;
    }
    request.onStarted?.();
    const { expansion, serverId, serverName } = this.ctx;
    try {
      const ok = await this.engine.installAddon(addon, request.event ?? null, !!request.reinstall, !!request.skipNestedCheck, {
        gameDir,
        currentExpansion: expansion,
        serverId,
        serverName: serverName || expansion || tr('modals.downloads.unknownServerName', 'Unknown Server'),
        installedAddons: this.current.installed,
        allAddons: this.current.allAddons,
        normalizeTitle,
        parseSerializedPHPArray,
        findChildAddons: (a, installed) => findChildAddons(a, installed, this.current.allAddons),
        findParentAddons: (a, installed) => findParentAddons(a, installed, this.current.allAddons),
        fetchGitHubFingerprint: (o, r, g) => this.engine.fingerprint(o, r, g ?? null),
        showToastMessage: toast,
        setInstallingAddonStep: (step) => step !== null && slots.update(id, { step }),
        setProgress: (progress) => slots.update(id, { progress }),
        setDeleteModalData: (data) => (this.pendingNested = data),
        setShowDeleteModal: (show) => {
          if (!show || !this.pendingNested) return;
          this.openDialog({ kind: 'nested', data: this.pendingNested });
          this.pendingNested = null;
        },
        downloadsContext: this.mirroredDownloads(id),
        // The queue as it stands now: an install inside "Update All" leaves the summary to the run.
        queuedAddons: [...this.current.updateQueue],
        skipRefresh: true,
        onPermissionError: this.openPermissionError,
        // Only an Undo of a kept-aside previous version asks for it: the settled event rescans otherwise.
        refreshAddonsData: this.rescan,
        t: this.ctx.t,
        ...(request.replaceFolders ? { replaceFolders: request.replaceFolders } : {}),
      });
      if (ok === true && !findInstalledEntry(this.current.installed, addon)) {
        const main = folderPairs(addon).find((p) => p.main)?.name ?? String(addon.id);
        this.set((s) => ({ installed: { ...s.installed, [s.installed[main] ? `__pending-${addon.id}` : main]: { ...(addon as InstalledAddonEntry), localVersion: String(addon.custom_fields?.version ?? '') } } }));
      }
      return ok === true;
    } finally {
      slots.release(id, { gameDir, addonId: addon.id });
    }
  };

  // "Install" of the conflict dialog. Nothing is touched before the install holds its slot; the
  // repository install's folders then go aside in the extraction chain like any replaced version
  // and come back when the install fails. Folders another installed addon lists stay.
  confirmRepoConflict = async (dialogId: number): Promise<void> => {
    const dialog = this.current.dialogs.find((d) => d.id === dialogId);
    if (!dialog || dialog.kind !== 'repoConflict') return;
    const { tr, toast } = this.ctx;
    const addon = dialog.addon;
    const repos = this.conflictingRepoInstalls(addon);
    const shared = foldersListedByOthers(this.current.installed, [...repos, addon]);
    const replaceFolders = [...new Set(repos.flatMap((e) => folderPairs(e).map((p) => p.name)))].filter((name) => !shared.has(name));
    let started = false;
    try {
      this.patchDialog(dialogId, { step: tr('addons.installationSteps.installingAddonFromBackend', 'Installing addon from backend...') });
      const ok = await this.installFromPage(addon, { reinstall: true, skipNestedCheck: true, replaceFolders, onStarted: () => (started = true) });
      // Without a slot the install said why (the queue is full) and nothing changed.
      if (!ok && started) toast(tr('toasts.failedToOverwriteAddon', 'Failed to overwrite addon. Please try again.'), 'danger');
    } catch {
      toast(tr('toasts.failedToOverwriteAddon', 'Failed to overwrite addon. Please try again.'), 'danger');
    } finally {
      this.closeDialog(dialogId);
    }
  };

  // A repository update takes a slot like any install: refused when the queue is full, nothing when
  // the addon is already updating. Its row shows the step and percent, and the installed list is
  // read again once it landed. Answers whether it ran.
  updateRepo = async (entry: InstalledAddonEntry, gitRef?: string, toast: Toast = this.ctx.toast): Promise<boolean> => {
    const id = addonUniqueId(entry);
    const slots = this.engine.slots;
    const gameDir = this.gameDir;
    if (this.slotOf(entry)) return false;
    if (!slots.acquire(id, { addonId: undefined, gameDir, folderNames: folderPairs(entry).map((p) => p.name) })) {
      toast(this.queueFullText(), 'warning');
      return false;
    }
    try {
      await this.engine.updateRepoAddon(entry, {
        gameDir,
        showToastMessage: toast,
        t: this.ctx.t,
        fetchGitHubFingerprint: (o, r, g) => this.engine.fingerprint(o, r, g ?? null),
        currentExpansion: this.ctx.expansion,
        getAddonUniqueId: (e) => addonUniqueId(e as CatalogAddon),
        installedAddons: this.current.installed,
        refreshAddonsData: this.rescan,
        skipRefresh: true,
        setInstallingAddonStep: (step: string | null) => step !== null && slots.update(id, { step }),
        setProgress: (progress: number) => slots.update(id, { progress }),
        ...(gitRef ? { gitRef } : {}),
      });
    } finally {
      slots.release(id, { gameDir });
    }
    // The settled event only comes with the last slot freed.
    await this.rescan();
    return true;
  };

  queueFullText = (): string => this.ctx.tr('toasts.maxConcurrentInstalls', 'You can install up to {{count}} addons at once. Wait for one to finish, then try again.', { count: MAX_INSTALL_SLOTS });

  installFromRepository = async (url: string, gitRef: string): Promise<void> => {
    await this.engine.installRepoAddon(url, {
      gameDir: this.gameDir,
      gitRef,
      currentExpansion: this.ctx.expansion,
      showToastMessage: this.ctx.toast,
      t: this.ctx.t,
      fetchGitHubFingerprint: (o, r, g) => this.engine.fingerprint(o, r, g ?? null),
      refreshAddonsData: this.rescan,
      onConflict: (names) => this.openDialog({ kind: 'folderConflict', folders: names }),
    });
  };

  updateFromPage = async (addon: CatalogAddon): Promise<boolean> => {
    const { tr, toast } = this.ctx;
    try {
      const { newer, tocVersion } = await pageUpdateCheck(this.ctx.files, this.current.addonsDir, addon, () => this.remoteFingerprint(addon, addon.custom_fields?.website_link));
      if (!newer) {
        toast(tr('toasts.addonAlreadyUpToDate', 'The addon is already up-to-date: v{{version}}', { version: tocVersion }), 'info');
        return true;
      }
      return await this.installFromPage(addon, { reinstall: true });
    } catch (error) {
      console.error('[Kestrova] Update failed:', error);
      toast(tr('toasts.failedToUpdateAddonWithTitle', 'Failed to update "{{addonTitle}}".', { addonTitle: addonTitle(addon) }), 'danger');
      return false;
    }
  };

  updateRow = async (row: InstalledAddonEntry): Promise<void> => {
    if (!row.repoImport) {
      await this.installFromPage(row, { reinstall: true });
      return;
    }
    try {
      await this.updateRepo(row);
    } catch (error) {
      this.showFailure(error, this.ctx.tr('toasts.failedToUpdateFromRepository', 'Failed to update from the repository.'));
    }
  };

  // A failed repository install's message; when it kept the previous version aside, where that
  // waits and an Undo that puts it back.
  showFailure = (error: unknown, fallback: string): void => {
    const text = repoFailureText(error, fallback);
    const kept = keptAsideOf(error);
    if (!kept) {
      this.ctx.toast(text, 'danger');
      return;
    }
    this.ctx.toast(...keptAsideToast({ ...this.engine.keptAside, showToastMessage: this.ctx.toast, rescan: this.rescan, t: this.ctx.t }, kept, text, UNDO_TOAST_MS));
  };

  // One addon after another; one summary toast for the run, and a failed item never reads as success.
  updateAll = async (): Promise<void> => {
    const { tr, toast } = this.ctx;
    if (this.current.updatingAll) return;
    const list = distinctRows(this.current.installed).filter(countsForUpdateAll);
    if (list.length === 0) {
      toast(tr('addons.noAddonsNeedUpdating', 'No addons need updating.'), 'info');
      return;
    }
    this.set({ updatingAll: true, updateQueue: list.map(addonUniqueId) });
    const quiet: Toast = (message, kind, options) => (kind === 'success' ? undefined : toast(message, kind, options));
    let failed = 0;
    try {
      for (const row of list) {
        try {
          if (row.repoImport) {
            if (!(await this.updateRepo(row, undefined, quiet))) failed++;
          } else if (!(await this.updateFromPage(row))) failed++;
        } catch (error) {
          console.error('[Kestrova] Update failed:', addonTitle(row), error);
          if (keptAsideOf(error)) this.showFailure(error, '');
          failed++;
        }
        this.set((s) => ({ updateQueue: s.updateQueue.filter((x) => x !== addonUniqueId(row)) }));
      }
      await this.rescan();
      if (failed > 0) toast(tr('toasts.failedToUpdateAllAddons', 'Failed to update all addons.'), 'danger');
      else toast(tr('addons.allAddonsUpdatedSuccessfully', 'All addons updated successfully.'), 'success');
      await this.rescan();
    } catch (error) {
      console.error('[Kestrova] Update all failed:', error);
      toast(tr('toasts.failedToUpdateAllAddons', 'Failed to update all addons.'), 'danger');
    } finally {
      this.set({ updateQueue: [], updatingAll: false });
    }
  };

  // ---- details, variations, imports, selection ----

  openDetails = async (addon: CatalogAddon): Promise<void> => {
    if ((addon as InstalledAddonEntry).repoImport) return;
    const id = this.openDialog({ kind: 'details', addon, loading: true });
    try {
      const fresh = await this.engine.fetchAddon(this.ctx.expansion, addon.id);
      if (!this.current.dialogs.some((d) => d.id === id)) return;
      this.patchDialog(id, { addon: { ...addon, ...fresh }, loading: false } as Partial<Dialog>);
    } catch (error) {
      console.error('[Kestrova] Addon details failed:', error);
      this.closeDialog(id);
      this.ctx.toast(this.ctx.tr('toasts.failedToLoadAddonDetails', 'Failed to load addon details.'), 'danger');
    }
  };

  private async findAddon(id: unknown): Promise<CatalogAddon> {
    return this.current.allAddons.find((a) => a.id === Number(id)) ?? (await this.engine.fetchAddon(this.ctx.expansion, String(id)));
  }

  openVariations = async (row: InstalledAddonEntry): Promise<void> => {
    try {
      const variation = row.custom_fields?.variation;
      const main = variation && String(variation) !== '0' ? await this.findAddon(variation) : row;
      const list: CatalogAddon[] = [main];
      for (const vid of parseSerializedPHPArray(main.custom_fields?.has_variations)) {
        const v = await this.findAddon(vid);
        if (!list.some((x) => x.id === v.id)) list.push(v);
      }
      if (!list.some((x) => x.id === row.id)) list.unshift(row);
      this.openDialog({ kind: 'variations', addon: row, list: list.filter((v) => v.id === row.id || v['status'] === 'publish') });
    } catch (error) {
      console.error('[Kestrova] Variations failed:', error);
      this.ctx.toast(this.ctx.tr('toasts.failedToLoadVariations', 'Failed to load variations.'), 'danger');
    }
  };

  switchVariation = async (dialogId: number, current: InstalledAddonEntry, next: CatalogAddon): Promise<void> => {
    const { tr, toast } = this.ctx;
    const children = findChildAddons(current, this.current.installed, this.current.allAddons);
    if (children.length > 0) {
      this.closeDialog(dialogId);
      this.openDialog({ kind: 'nested', data: { addon: current, newAddon: next, parents: [], children, isInstallation: true } });
      return;
    }
    // The engine moves the family's old folders aside itself when the new variation is placed. The
    // dialog closes once the switch is over, whatever its outcome.
    let ok = false;
    try {
      ok = await this.installFromPage(next, { reinstall: true });
    } catch (error) {
      console.error('[Kestrova] Variation switch failed:', error);
    } finally {
      this.closeDialog(dialogId);
    }
    if (!ok) {
      toast(tr('toasts.failedToSwitchVariations', 'Failed to switch variations.'), 'danger');
      return;
    }
    toast(tr('toasts.switchedToVariation', 'Switched to variation: {{addonTitle}}', { addonTitle: addonTitle(next) }), 'success');
    await this.rescan();
  };

  confirmNestedInstall = async (data: DeleteModalData, kept: CatalogAddon[]): Promise<void> => {
    if (!data.newAddon) return;
    const { tr, toast } = this.ctx;
    await continueNestedInstall(
      {
        install: (a) => this.installFromPage(a, { reinstall: true, skipNestedCheck: true }),
        deleteFolder: (p) => this.engine.files.deleteFolder(p),
        fileExists: (p) => this.engine.files.fileExists(p),
        rescan: this.rescan,
        toast,
        tr,
        addonsDir: this.current.addonsDir,
        installed: () => this.current.installed,
      },
      data.addon as CatalogAddon | null,
      data.newAddon,
      kept,
    );
  };

  // Imports go through the same checks as any install: the repository conflict and the nested addons.
  importAddon = async (addon: CatalogAddon): Promise<boolean> => {
    if (!this.ctx.gamePath) {
      this.ctx.toast(this.ctx.tr('toasts.gameDirectoryNotConfigured', 'Your game directory is not configured for this expansion.'), 'danger');
      return false;
    }
    return this.installFromPage(addon, { reinstall: !!findInstalledEntry(this.current.installed, addon) });
  };

  // At most four look-ups at a time: an import code can name many addons.
  resolveImportAddons = (ids: number[]): Promise<CatalogAddon[]> =>
    mapWithLimit(ids, 4, async (id) => {
      const known = this.current.allAddons.find((a) => a.id === id);
      if (known) return known;
      try {
        return await this.engine.fetchAddon(this.ctx.expansion, id);
      } catch {
        return { id, title: `Addon ${id}`, featured_image: 'public/default-image.jpg' } as CatalogAddon;
      }
    });

  // "Install" of the selection dialog for its current group. Answers the new addon's entry, or null
  // when the install failed (the toast says why; a kept-aside working copy gets its Undo).
  installSelection = async (addon: CatalogAddon, onProgress?: (percent: number) => void): Promise<InstalledAddons | null> => {
    const group = this.current.selectionGroups[0];
    if (!group) return null;
    const { tr, toast } = this.ctx;
    const title = addonTitle(addon);
    try {
      const placed = await this.engine.installSelected({ addon, candidates: group.addons, gameDir: this.gameDir, addonsDir: this.current.addonsDir, groupFolder: group.folderName, ...(onProgress ? { onProgress } : {}) });
      toast(tr('toasts.addonInstalledSuccessfullyWithTitle', '"{{addonTitle}}" installed successfully.', { addonTitle: title }), 'success');
      return placed;
    } catch (error) {
      console.error('[Kestrova] Selection install failed:', title, error);
      const e = error as { code?: string; blockerType?: string; message?: string };
      const failed = tr('toasts.failedToInstallAddonWithTitle', 'Failed to install "{{addonTitle}}".', { addonTitle: title });
      let text: string;
      if (e.code === INVALID_INSTALL_PATH) text = tr('toasts.invalidInstallPath', 'Invalid install path.');
      else if (e.code === NO_SOURCE_URL) text = tr('toasts.sourceUrlNotFound', "The source URL for this addon couldn't be found.");
      else if (e.code === 'ELOCKED' || e.code === 'EPERM' || e.blockerType) text = `Cannot update ${title}. ${e.message || 'A permission error occurred'}`;
      else if (e.code === NO_ADDON_IN_ARCHIVE) text = `${failed} ${tr('toasts.archiveHoldsNoAddon', 'The downloaded archive holds no addon: none of its folders has a .toc file.')}`;
      else text = failed;
      const kept = keptAsideOf(error);
      if (!kept) toast(text, 'danger');
      else toast(...keptAsideToast({ ...this.engine.keptAside, showToastMessage: toast, rescan: this.rescan, t: this.ctx.t }, kept, `${text} ${messageOf(error)}`, UNDO_TOAST_MS));
      return null;
    }
  };

  // Once the selection dialog's install returned, the next group shows and the folder is scanned
  // again. Never a page reload: installs and deletes still running own undo batches that only this
  // page's registry keeps from the stale purge.
  selectionInstallReturned = (entry: InstalledAddons | null): void => {
    if (entry) this.set((s) => ({ installed: { ...s.installed, ...entry } }));
    this.set((s) => ({ selectionGroups: s.selectionGroups.slice(1) }));
    void this.rescan();
  };

  selectionSkipped = (folder: string, entry: InstalledAddons | null): void => {
    this.skippedFolders.add(folder);
    this.set((s) => ({ installed: entry ? { ...s.installed, ...entry } : s.installed, selectionGroups: s.selectionGroups.slice(1) }));
  };

  setInstalledEntry(key: string, entry: InstalledAddonEntry): void {
    this.set((s) => ({ installed: { ...s.installed, [key]: entry } }));
  }

  fixAddonsPermissions = async (dialogId: number): Promise<void> => {
    const dialog = this.current.dialogs.find((d) => d.id === dialogId);
    if (!dialog || dialog.kind !== 'addonsPermission') return;
    try {
      const r = await this.engine.files.fixAddonsFolderPermissions(this.gameDir);
      if (r.writable) {
        this.closeDialog(dialogId);
        this.ctx.toast(this.ctx.tr('toasts.addonsFolderPermissionsFixed', 'AddOns folder permissions fixed. You can now install and manage addons.'), 'success');
        return;
      }
    } catch {
      // Shown in the dialog.
    }
    this.patchDialog(dialogId, { failed: true } as Partial<Dialog>);
  };
}
