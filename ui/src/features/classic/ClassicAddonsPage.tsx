// The addons page of classic clients: installed CurseForge addons and the CurseForge browser.
import debounce from 'lodash/debounce';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useShowToast } from '../../app/toasts/Toasts';
import { AppSelect } from '../../components/AppSelect';
import { nativeBridge } from '../../bridge/facade';
import { resolveAddonsFolder } from '../../engine/addonsFolder';
import {

  checkInstalledClassicAddons,
  classicInstaller,
  curseForgeService,
  deleteClassicAddon,
  gameFolderFromPath,
  isClassicExpansion,
  searchClassicAddons,
  slotKeyOf,
  versionEntryOf,
  type ClassicContext,
  type ClassicMod,
  type CurseForgeMod,
  type InstalledClassicAddon,
  type InstalledClassicMap,
} from '../../engine/classic';
import { matchesAddonSearch } from '../../engine/catalog/AddonSearchMatch';
import { undoRegistry } from '../../engine/install/undoRegistry';
import { useTranslation } from '../../i18n/TranslationProvider';
import { useDownloads } from '../downloads/DownloadsProvider';
import { useInstallSlots } from '../downloads/useInstallSlots';
import { toBrowseEntry } from './browseEntry';

export interface ClassicAddonsPageProps {
  user?: unknown;
  currentExpansion: string;
  serverPath?: string;
  gamePath: string;
  activeTab: string;
  setActiveTab?(tab: string): void;
  serverId?: string;
  serverName?: string;
  onAddonFoldersChange?(folders: unknown[]): void;
  registerOpenManageFolders?(open: () => void): void;
}

interface CategoryOption {
  value: number;
  label: string;
}

function categoryOptions(answer: unknown): CategoryOption[] {
  const a = (answer ?? {}) as { parentCategories?: CategoryOption[]; childCategories?: Record<string, CategoryOption[]> };
  const out: CategoryOption[] = [];
  for (const p of a.parentCategories ?? []) {
    out.push({ value: Number(p.value), label: String(p.label) });
    for (const c of a.childCategories?.[String(p.value)] ?? []) out.push({ value: Number(c.value), label: `— ${String(c.label)}` });
  }
  return out;
}

export default function ClassicAddonsPage(props: ClassicAddonsPageProps) {
  const { t } = useTranslation();
  const toast = useShowToast();
  const downloads = useDownloads();
  const slots = useInstallSlots();
  const { currentExpansion: expansion, gamePath } = props;
  const gameFolder = useMemo(() => gameFolderFromPath(gamePath), [gamePath]);
  const [installed, setInstalled] = useState<InstalledClassicMap>({});
  const [updates, setUpdates] = useState<Set<string>>(new Set());
  const [queued, setQueued] = useState<Set<string>>(new Set());
  const [updatingAll, setUpdatingAll] = useState(false);
  const [leaving, setLeaving] = useState<Set<string>>(new Set());
  const [installedSearch, setInstalledSearch] = useState('');
  const skipIds = useRef(new Set<string>());

  const [browse, setBrowse] = useState<{ addons: CurseForgeMod[]; page: number; totalPages: number; totalCount: number }>({ addons: [], page: 1, totalPages: 1, totalCount: 0 });
  const [browseLoading, setBrowseLoading] = useState(false);
  const [searchText, setSearchText] = useState('');
  const [query, setQuery] = useState('');
  const [categories, setCategories] = useState<CategoryOption[]>([]);
  const [selectedCategories, setSelectedCategories] = useState<CategoryOption[]>([]);
  const sortOptions = useMemo(() => curseForgeService.getSortingOptions(), []);
  const [sortField, setSortField] = useState(2);

  const ctx = useCallback(
    (): ClassicContext => ({ gamePath, expansion, serverName: props.serverName, downloads, t, toast, installed }),
    [gamePath, expansion, props.serverName, downloads, t, toast, installed],
  );

  const refresh = useCallback(async () => {
    if (!gameFolder) return;
    try {
      const addonsDir = await resolveAddonsFolder(nativeBridge, gameFolder);
      await nativeBridge.purgeStaleAddonUndo(addonsDir, undoRegistry.keepIds(addonsDir)).catch(() => undefined);
      const map = await checkInstalledClassicAddons(gameFolder, { skipIds: skipIds.current });
      setInstalled(map);
      setUpdates(await classicInstaller.checkForUpdates(map, expansion));
    } catch (error) {
      console.error('[Classic] refresh failed:', error);
    }
  }, [gameFolder, expansion]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  // Leaving the page ends every undo batch of its game folder.
  useEffect(() => {
    const folder = gameFolder;
    return () => {
      if (!folder) return;
      void resolveAddonsFolder(nativeBridge, folder).then((addonsDir) => {
        undoRegistry.forgetFolder(addonsDir);
        return nativeBridge.purgeStaleAddonUndo?.(addonsDir, []);
      }).catch(() => undefined);
    };
  }, [gameFolder]);

  useEffect(() => {
    const onSilent = () => void refresh();
    const onSearch = (e: Event) => {
      const text = (e as CustomEvent).detail;
      if (typeof text === 'string') setSearchText(text);
    };
    window.addEventListener('silentAddonUpdatesCompleted', onSilent);
    window.addEventListener('globalAddonsSearch', onSearch);
    return () => {
      window.removeEventListener('silentAddonUpdatesCompleted', onSilent);
      window.removeEventListener('globalAddonsSearch', onSearch);
    };
  }, [refresh]);

  const debouncedQuery = useMemo(() => debounce((text: string) => setQuery(text), 500), []);
  useEffect(() => {
    debouncedQuery(searchText);
    return () => debouncedQuery.cancel();
  }, [searchText, debouncedQuery]);

  useEffect(() => {
    if (props.activeTab !== 'browseAddons' || categories.length > 0) return;
    curseForgeService
      .getCategories()
      .then((answer) => setCategories(categoryOptions(answer)))
      .catch((error) => {
        console.error('[Classic] categories failed:', error);
        toast('Failed to load categories', 'warning');
      });
  }, [props.activeTab, categories.length, toast]);

  const load = useCallback(
    async (page: number) => {
      if (!isClassicExpansion(expansion)) {
        console.warn('[Classic] Browse is only for classic expansions:', expansion);
        return;
      }
      setBrowseLoading(true);
      try {
        const r = await searchClassicAddons((p) => curseForgeService.searchAddons(p), {
          expansion,
          page,
          text: query,
          categoryIds: selectedCategories.map((c) => c.value),
          sortField,
        });
        setBrowse({ addons: r.addons, page: r.answered ? page : 1, totalPages: r.totalPages, totalCount: r.totalCount });
      } catch (error) {
        toast(`Failed to fetch addons: ${error instanceof Error ? error.message : String((error as { message?: unknown })?.message ?? error)}`, 'danger');
        setBrowse({ addons: [], page: 1, totalPages: 1, totalCount: 0 });
      } finally {
        setBrowseLoading(false);
      }
    },
    [expansion, query, selectedCategories, sortField, toast],
  );

  useEffect(() => {
    if (props.activeTab === 'browseAddons') void load(1);
  }, [props.activeTab, load]);

  const install = async (mod: ClassicMod, reinstall = false) => {
    if (await classicInstaller.install(ctx(), mod, reinstall)) await refresh();
  };

  const updateOne = async (addon: InstalledClassicAddon) => {
    if (await classicInstaller.updateOne(ctx(), addon)) await refresh();
  };

  const updateAll = async () => {
    const targets = Object.entries(installed).filter(([key, a]) => updates.has(key) && !a.disableUpdates);
    if (targets.length === 0) {
      toast(t('addons.noAddonsNeedUpdating'), 'info');
      return;
    }
    setUpdatingAll(true);
    setQueued(new Set(targets.map(([key]) => key)));
    try {
      for (const [key, addon] of targets) {
        await classicInstaller.install(ctx(), { ...(addon.classicTracking.apiData ?? {}), id: Number(addon.id), name: addon.title, classicTracking: addon.classicTracking } as ClassicMod, true);
        setQueued((q) => {
          const next = new Set(q);
          next.delete(key);
          return next;
        });
      }
      await refresh();
      toast(t('addons.allAddonsUpdatedSuccessfully'), 'success');
    } catch {
      toast('Failed to update all addons.', 'danger');
    } finally {
      setQueued(new Set());
      setUpdatingAll(false);
    }
  };

  const toggleUpdates = async (addon: InstalledClassicAddon) => {
    try {
      const disabled = await classicInstaller.toggleUpdates(gamePath, addon);
      toast(t(disabled ? 'toasts.updatesDisabledForAddon' : 'toasts.updatesEnabledForAddon', { addonTitle: addon.title }), 'success');
      await refresh();
    } catch {
      toast(t('toasts.failedToUpdateAddonSettings'), 'danger');
    }
  };

  const remove = async (addon: InstalledClassicAddon) => {
    await deleteClassicAddon(
      {
        files: nativeBridge,
        registry: undoRegistry,
        gamePath,
        skipIds: skipIds.current,
        toast,
        t,
        rescan: refresh,
        markLeaving: (ids) => setLeaving(new Set(ids.map(String))),
        unmarkLeaving: () => setLeaving(new Set()),
      },
      addon,
    );
    await refresh();
  };

  const statusOf = (key: string, addon: InstalledClassicAddon) => {
    const slot = slots[slotKeyOf(addon.id)];
    if (addon.disableUpdates) return <span className="text-muted">Disabled</span>;
    if (slot) return <span className="install-step">{slot.step} {slot.progress}%</span>;
    if (queued.has(key)) return <span>{t('addons.queued')}</span>;
    if (updates.has(key))
      return (
        <button type="button" className="btn btn-sm btn-primary" onClick={() => void updateOne(addon)}>
          {t('addons.update')}
        </button>
      );
    if (addon.corrupted)
      return (
        <button type="button" className="btn btn-sm btn-warning" onClick={() => void install({ id: Number(addon.id), name: addon.title, classicTracking: addon.classicTracking } as ClassicMod, true)}>
          {t('addons.reinstall')}
        </button>
      );
    return <span className="text-success">{t('addons.updated')}</span>;
  };

  const rows = Object.entries(installed)
    .filter(([, a]) => installedSearch.trim().length < 3 || matchesAddonSearch(a as never, installedSearch))
    .sort(([ka, a], [kb, b]) => Number(updates.has(kb)) - Number(updates.has(ka)) || a.title.toLowerCase().localeCompare(b.title.toLowerCase()));
  const anySlot = Object.keys(slots).length > 0;
  const table = versionEntryOf(expansion);

  return (
    <div className="classic-addons-page" data-testid="classic-addons-page" data-tab={props.activeTab}>
      {props.activeTab === 'myAddons' && (
        <div className="classic-my-addons">
          <div className="d-flex gap-2 mb-3">
            <input className="form-control" type="search" placeholder={t('addons.searchPlaceholder')} value={installedSearch} onChange={(e) => setInstalledSearch(e.target.value)} />
            <button type="button" className="btn btn-primary" disabled={updates.size === 0 || anySlot || updatingAll} onClick={() => void updateAll()}>
              {t('addons.updateAll')}
            </button>
            <button
              type="button"
              className="btn btn-outline-light"
              title={t('addons.refreshAddons')}
              aria-label={t('addons.refreshAddons')}
              onClick={() =>
                void refresh().then(
                  () => toast('Addons refreshed successfully', 'success'),
                  () => toast('Failed to refresh addons', 'danger'),
                )
              }
            >
              <i className="bi bi-arrow-clockwise" />
            </button>
          </div>
          {rows.length === 0 ? (
            <p className="text-muted">{t('addons.noAddonsFound')}</p>
          ) : (
            <table className="table table-dark align-middle">
              <thead>
                <tr>
                  <th>{t('addons.table.name')}</th>
                  <th>{t('addons.version')}</th>
                  <th>{t('addons.table.status')}</th>
                  <th>{t('addons.table.actions')}</th>
                </tr>
              </thead>
              <tbody>
                {rows.map(([key, addon]) => (
                  <tr key={key} data-addon-id={key} className={leaving.has(String(addon.id)) ? 'row-leaving' : ''}>
                    <td>
                      <img src={addon.featured_image} alt="" width={32} height={32} className="me-2" />
                      {addon.title}
                    </td>
                    <td>{addon.localVersion}</td>
                    <td>{statusOf(key, addon)}</td>
                    <td className="d-flex gap-1">
                      <button type="button" className="btn btn-sm btn-outline-light" onClick={() => void toggleUpdates(addon)}>
                        {addon.disableUpdates ? 'Enable updates' : 'Disable updates'}
                      </button>
                      {table && (
                        <select
                          className="form-select form-select-sm w-auto"
                          aria-label={t('addons.version')}
                          value=""
                          onChange={(e) => {
                            const v = e.target.value;
                            if (v) void classicInstaller.changeVersion(ctx(), addon, v).then((ok) => (ok ? refresh() : undefined));
                          }}
                        >
                          <option value="">{t('addons.version')}</option>
                          {table.versions.map((v) => (
                            <option key={v} value={v}>
                              {v}
                            </option>
                          ))}
                        </select>
                      )}
                      <button type="button" className="btn btn-sm btn-outline-danger" aria-label={t('common.delete')} title={t('common.delete')} onClick={() => void remove(addon)}>
                        <i className="bi bi-trash" />
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      )}
      {props.activeTab === 'browseAddons' && (
        <div className="classic-browse">
          <div className="d-flex gap-2 mb-2">
            <input className="form-control" type="search" placeholder={t('addons.searchPlaceholder')} value={searchText} onChange={(e) => setSearchText(e.target.value)} />
            <div style={{ minWidth: 240 }}>
              <AppSelect isMulti aria-label={t('addons.categories')} placeholder={t('addons.categories')} options={categories} value={selectedCategories} onChange={(v) => setSelectedCategories([...v])} controlShouldRenderValue={false} />
            </div>
            <div style={{ minWidth: 200 }}>
              <AppSelect aria-label={t('addons.sortBy')} options={sortOptions} value={sortOptions.find((o) => o.value === sortField)} onChange={(o) => setSortField(o?.value ?? 2)} />
            </div>
          </div>
          {selectedCategories.length > 0 && (
            <div className="d-flex flex-wrap gap-1 mb-2">
              {selectedCategories.map((c) => (
                <button key={c.value} type="button" className="btn btn-sm btn-secondary" onClick={() => setSelectedCategories((list) => list.filter((x) => x.value !== c.value))}>
                  {c.label} <i className="bi bi-x" />
                </button>
              ))}
              <button type="button" className="btn btn-sm btn-link" onClick={() => setSelectedCategories([])}>
                Clear all
              </button>
            </div>
          )}
          {browseLoading && <p className="text-muted">{t('common.loading')}</p>}
          <div className="row g-3">
            {browse.addons.map((mod) => {
              const entry = toBrowseEntry(mod, expansion, installed[String(mod.id)]?.localVersion);
              const isInstalled = !!installed[String(mod.id)];
              const slot = slots[slotKeyOf(mod.id)];
              return (
                <div key={mod.id} className="col-12 col-md-6 col-xl-4">
                  <div className="card h-100 classic-card" data-addon-id={mod.id}>
                    <img src={entry.featured_image} alt="" className="card-img-top" />
                    <div className="card-body">
                      <h6 className="card-title">{entry.title}</h6>
                      <p className="card-text small">{entry.custom_fields.summary}</p>
                      <div className="small text-muted">
                        {entry.post_type} · {entry.custom_fields.installs}
                      </div>
                    </div>
                    <div className="card-footer">
                      {slot ? (
                        <span className="install-step">
                          {slot.step} {slot.progress}%
                        </span>
                      ) : (
                        <button type="button" className="btn btn-primary btn-sm" onClick={() => void install(mod as ClassicMod, isInstalled)}>
                          {isInstalled ? t('addons.reinstall') : t('addons.install')}
                        </button>
                      )}
                    </div>
                  </div>
                </div>
              );
            })}
          </div>
          {browse.totalPages > 1 && (
            <nav className="d-flex gap-2 align-items-center mt-3" aria-label="pagination">
              <button type="button" className="btn btn-sm btn-outline-light" disabled={browse.page <= 1} onClick={() => void load(browse.page - 1)}>
                ‹
              </button>
              <span>
                {browse.page} / {browse.totalPages}
              </span>
              <button type="button" className="btn btn-sm btn-outline-light" disabled={browse.page >= browse.totalPages} onClick={() => void load(browse.page + 1)}>
                ›
              </button>
            </nav>
          )}
        </div>
      )}
    </div>
  );
}
