// The "mods" tab: client mods (MPQ patches) of the server's expansion, installed into Data.
import axios from 'axios';
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { AppSelect } from '../../components/AppSelect';
import { ImageViewer } from '../../components/ImageViewer';
import { ToastContainer } from '../../app/toasts/Toasts';
import { useToasts } from '../../app/toasts/useToasts';
import { AppConfig } from '../../bridge/appConfig';
import { checkInstalledMods, deleteClientMod, installClientMod, modField, modGameFolder, modTitle, type ClientMod, type ConflictRecord, type InstalledMods } from '../../engine/mods';
import { useTranslation } from '../../i18n/TranslationProvider';
import { useDownloads } from '../downloads/DownloadsProvider';
import { modImage, modTypeOptions, visibleMods, type ModSort } from './modDisplay';
import { formatInstalls } from '../addons/logic/text';
import type { AddonsTabPageProps } from '../addons/tabPageProps';

const ClientModModal = lazy(() => import('./ClientModModal'));
const MPQLetterSelectionModal = lazy(() => import('./MPQLetterSelectionModal'));
const DeleteModModal = lazy(() => import('./DeleteModModal'));
const ClientModsWarningModal = lazy(() => import('./ClientModsWarningModal'));

export const WARNING_SHOWN_KEY = 'clientModsWarningShown';

export interface ModsPageProps extends AddonsTabPageProps {
  onPermissionError?: (error: unknown) => void;
}

interface ConflictState {
  mod: ClientMod;
  conflicting: ConflictRecord;
  free: string[];
  resolve: (letter: string | null) => void;
}

function sessionFlag(): boolean {
  try {
    if (window.sessionStorage.getItem(WARNING_SHOWN_KEY)) return false;
    window.sessionStorage.setItem(WARNING_SHOWN_KEY, 'true');
    return true;
  } catch {
    return false;
  }
}

export default function ModsPage(props: ModsPageProps) {
  const { t } = useTranslation();
  const { toasts, showToastMessage, removeToast } = useToasts(5000);
  const downloads = useDownloads();
  const [mods, setMods] = useState<ClientMod[]>([]);
  const [loading, setLoading] = useState(false);
  const [categories, setCategories] = useState<Array<{ value: number; label: string }>>([]);
  const [installed, setInstalled] = useState<InstalledMods>({});
  const [scanning, setScanning] = useState(false);
  const [search, setSearch] = useState('');
  const [selectedCategories, setSelectedCategories] = useState<number[]>([]);
  const [sort, setSort] = useState<ModSort>('all');
  const [selected, setSelected] = useState<ClientMod | null>(null);
  const [downloading, setDownloading] = useState(false);
  const [installingModId, setInstallingModId] = useState<unknown>(null);
  const [installingModStep, setInstallingModStep] = useState<string | null>(null);
  const [progress, setProgress] = useState(0);
  const [conflict, setConflict] = useState<ConflictState | null>(null);
  const [deleting, setDeleting] = useState<ClientMod | null>(null);
  const [warning, setWarning] = useState(false);
  const [lightbox, setLightbox] = useState<string | null>(null);
  const adopted = useRef<string | null>(null);
  const shown = props.activeTab === 'mods';
  const gameFolder = useMemo(() => modGameFolder(props.gamePath), [props.gamePath]);

  const rescan = useCallback(async () => {
    setScanning(true);
    try {
      setInstalled(await checkInstalledMods(gameFolder));
    } finally {
      setScanning(false);
    }
  }, [gameFolder]);

  useEffect(() => {
    if (!shown) return;
    if (sessionFlag()) setWarning(true);
    let live = true;
    setLoading(true);
    void (async () => {
      try {
        const base = await AppConfig.getBackendUrl();
        const answer = await axios.get(`${base}/wp-json/wp/v2/client-mods`, { params: { per_page: 100, status: 'publish' } });
        if (live) setMods(Array.isArray(answer.data) ? (answer.data as ClientMod[]) : []);
      } catch (error) {
        console.error('[Mods] Could not load mods:', error);
        if (live) showToastMessage(t('toasts.failedToLoadMods'), 'danger');
      } finally {
        if (live) setLoading(false);
      }
      try {
        const base = await AppConfig.getBackendUrl();
        const answer = await axios.get(`${base}/wp-json/wp/v2/mod-type`);
        if (live) setCategories(modTypeOptions(answer.data));
      } catch (error) {
        console.error('[Mods] Could not load mod types:', error);
      }
    })();
    void rescan();
    return () => {
      live = false;
    };
  }, [shown, rescan, showToastMessage, t]);

  // A mod download started before the tab was shown is followed until it leaves the active list.
  const activeMod = downloads.activeDownloads.find((d) => d.type === 'mod');
  useEffect(() => {
    if (!shown) return;
    if (activeMod && !downloading) {
      adopted.current = activeMod.id;
      setInstallingModId(/^mod-(\d+)-/.exec(activeMod.id)?.[1] ?? null);
      setInstallingModStep(activeMod.step ?? null);
      setProgress(activeMod.progress ?? 0);
    } else if (!activeMod && adopted.current) {
      adopted.current = null;
      setInstallingModId(null);
      setInstallingModStep(null);
      setProgress(0);
      void rescan();
    }
  }, [shown, activeMod, downloading, rescan]);

  const onMPQConflict = useCallback(
    (mod: ClientMod, conflicting: ConflictRecord, free: string[]) => new Promise<string | null>((resolve) => setConflict({ mod, conflicting, free, resolve })),
    [],
  );

  const install = useCallback(
    async (mod: ClientMod, reinstall = false) => {
      if (!gameFolder) {
        showToastMessage(t('toasts.gameDirectoryNotConfigured'), 'danger');
        return;
      }
      await installClientMod(mod, null, reinstall, {
        setDownloading,
        setInstallingModId,
        setInstallingModStep,
        setProgress,
        t,
        gameDir: gameFolder,
        showToastMessage,
        currentExpansion: props.currentExpansion,
        serverId: props.serverId,
        installedMods: installed,
        onMPQConflict,
        downloadsContext: downloads,
        serverName: props.serverName || props.currentExpansion || t('modals.downloads.unknownServerName'),
        onPermissionError: props.onPermissionError ?? null,
      });
      await rescan();
    },
    [gameFolder, installed, downloads, onMPQConflict, props.currentExpansion, props.serverId, props.serverName, props.onPermissionError, rescan, showToastMessage, t],
  );

  const confirmDelete = async () => {
    const mod = deleting;
    setDeleting(null);
    if (!mod) return;
    const modTitleText = modTitle(mod);
    const outcome = await deleteClientMod(gameFolder, mod, installed[String(mod.id)]);
    await rescan();
    if (outcome === 'deleted') showToastMessage(t('toasts.modDeleted', { modTitle: modTitleText }), 'success');
    else if (outcome === 'permission' && props.onPermissionError) props.onPermissionError(new Error('EPERM'));
    else showToastMessage(t('toasts.failedToDeleteMod', { modTitle: modTitleText }), 'danger');
  };

  const refresh = async () => {
    try {
      await rescan();
    } catch {
      showToastMessage(t('toasts.failedToRefreshMods'), 'danger');
    }
  };

  if (!shown) return null;
  const list = visibleMods(mods, { expansion: props.currentExpansion, search, categories: selectedCategories, sort, installed });
  const sortOptions = [
    { value: 'all' as ModSort, label: t('mods.allMods') },
    { value: 'installed' as ModSort, label: t('mods.installedFirst') },
  ];
  const busy = downloading || installingModId !== null;

  return (
    <div className="mods-page" data-testid="mods-page">
      <div className="d-flex gap-2 mb-3 align-items-center">
        <input className="form-control" type="search" placeholder={t('mods.searchPlaceholder')} value={search} onChange={(e) => setSearch(e.target.value)} />
        <div style={{ minWidth: 220 }}>
          <AppSelect
            isMulti
            aria-label={t('mods.categories')}
            placeholder={t('mods.categories')}
            options={categories}
            value={categories.filter((c) => selectedCategories.includes(c.value))}
            onChange={(v) => setSelectedCategories(v.map((o) => o.value))}
          />
        </div>
        <div style={{ minWidth: 180 }}>
          <AppSelect aria-label={t('mods.sortBy')} options={sortOptions} value={sortOptions.find((o) => o.value === sort)} onChange={(o) => setSort(o?.value ?? 'all')} />
        </div>
        <button type="button" className="btn btn-outline-light" title={t('tooltips.refreshMods')} aria-label={t('tooltips.refreshMods')} onClick={() => void refresh()}>
          <i className="bi bi-arrow-clockwise" />
        </button>
      </div>
      {scanning && <div className="small text-muted mb-2">{t('mods.scanningInstalledMods')}</div>}
      {loading ? (
        <div>{t('mods.loadingMods')}</div>
      ) : list.length === 0 ? (
        <div className="text-center py-5">
          <h5>{t('mods.noModsFound')}</h5>
          <p className="text-muted">{t('mods.noModsFoundDescription')}</p>
        </div>
      ) : (
        <div className="row g-3">
          {list.map((mod) => {
            const id = String(mod.id);
            const isInstalled = !!installed[id];
            const installingThis = String(installingModId) === id;
            const author = String(modField(mod, 'author', 'client_mods_author') ?? '');
            return (
              <div key={id} className="col-12 col-md-6 col-xl-4">
                <div className="card mod-card h-100" data-mod-id={id} role="button" onClick={() => setSelected(mod)}>
                  <img
                    src={modImage(mod)}
                    alt=""
                    className="card-img-top"
                    onClick={(e) => {
                      e.stopPropagation();
                      setLightbox(modImage(mod));
                    }}
                  />
                  <div className="card-body">
                    <h6 className="card-title">{modTitle(mod) === 'Unknown Mod' ? 'Untitled Mod' : modTitle(mod)}</h6>
                    {installingThis ? (
                      <div className="mod-install-step">
                        {installingModStep} {progress}%
                      </div>
                    ) : (
                      <p className="card-text small">{String(modField(mod, 'summary', 'client_mods_summary') ?? '')}</p>
                    )}
                    <div className="small text-muted">
                      <i className="bi bi-download" /> {formatInstalls(modField(mod, 'installs', 'client_mods_installs'))} {t('mods.by')} {author}
                    </div>
                  </div>
                  <div className="card-footer d-flex gap-2">
                    <button
                      type="button"
                      className="btn btn-primary btn-sm"
                      disabled={isInstalled || busy}
                      onClick={(e) => {
                        e.stopPropagation();
                        void install(mod);
                      }}
                    >
                      {isInstalled ? t('addons.installed') : t('addons.install')}
                    </button>
                    {isInstalled && (
                      <button
                        type="button"
                        className="btn btn-outline-danger btn-sm"
                        title={t('tooltips.deleteMod')}
                        aria-label={t('tooltips.deleteMod')}
                        onClick={(e) => {
                          e.stopPropagation();
                          setDeleting(mod);
                        }}
                      >
                        <i className="bi bi-trash" />
                      </button>
                    )}
                  </div>
                </div>
              </div>
            );
          })}
        </div>
      )}
      {lightbox && <ImageViewer images={[lightbox]} at={0} onClose={() => setLightbox(null)} />}
      <Suspense fallback={null}>
        {selected && (
          <ClientModModal
            show
            onHide={() => setSelected(null)}
            mod={selected}
            installedMod={installed[String(selected.id)] ?? null}
            downloading={busy}
            installingModId={installingModId}
            installingModStep={installingModStep}
            progress={progress}
            onInstall={(m) => void install(m)}
            onReinstall={(m) => void install(m, true)}
          />
        )}
        {conflict && (
          <MPQLetterSelectionModal
            show
            currentMod={conflict.mod}
            conflictingMod={conflict.conflicting}
            availableLetters={conflict.free}
            onClose={() => {
              conflict.resolve(null);
              setConflict(null);
            }}
            onConfirm={(letter) => {
              conflict.resolve(letter);
              setConflict(null);
            }}
          />
        )}
        {deleting && <DeleteModModal show modName={modTitle(deleting)} onClose={() => setDeleting(null)} onConfirm={() => void confirmDelete()} />}
        {warning && <ClientModsWarningModal show onClose={() => setWarning(false)} />}
      </Suspense>
      <ToastContainer toasts={toasts} onRemove={removeToast} />
    </div>
  );
}

