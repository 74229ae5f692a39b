import { useRef, useState } from 'react';
import { Modal } from '../../../components/Modal';
import { folderPairs, type CatalogAddon } from '../../../engine/catalog/types';
import { markFolderAsCustom } from '../../../engine/install';
import type { InstalledAddonEntry, InstalledAddons, SelectionGroup } from '../../../engine/scan/types';
import { addonTitle } from '../logic/text';
import type { Tr } from '../text';

// The row of a folder the user kept as their own: shown by its name, never updated.
function customEntry(folder: string): InstalledAddonEntry {
  return {
    id: 0,
    title: `${folder} (Custom)`,
    custom_fields: { folder_list: [[folder, '1']] },
    localVersion: '',
    storedFilename: '',
    corrupted: false,
    missingFolders: [],
    localGitFingerprint: null,
    localGitRef: null,
    localWordPressVersion: '',
    lastUpdatedAt: null,
    disableUpdates: true,
    customAddon: true,
    repoImport: false,
  };
}

export default function AddonSelectionModal(p: { group: SelectionGroup; addonsDir: string; tr: Tr; toast: (m: string, k?: string) => unknown; onInstall: (addon: CatalogAddon, onProgress: (percent: number) => void) => Promise<InstalledAddons | null>; onInstalled: (installed: InstalledAddons | null) => void; onSkipped: (folder: string, entry: InstalledAddons | null) => void }) {
  const [progress, setProgress] = useState<number | null>(null);
  const [marking, setMarking] = useState(false);
  // One answer per group: while a candidate installs or the folder is being marked, nothing else answers.
  const busy = progress !== null || marking;
  const answering = useRef(false);
  const candidates = [...p.group.addons].sort((a, b) => addonTitle(a).localeCompare(addonTitle(b)));

  const install = async (addon: CatalogAddon) => {
    if (answering.current) return;
    answering.current = true;
    let placed: InstalledAddons | null = null;
    try {
      setProgress(0);
      placed = await p.onInstall(addon, setProgress);
    } finally {
      // The next group shows once the progress has been cleared, so the outcome's toast is seen first.
      setTimeout(() => {
        answering.current = false;
        setProgress(null);
        p.onInstalled(placed);
      }, 1500);
    }
  };

  const cancel = async () => {
    if (answering.current) return;
    answering.current = true;
    setMarking(true);
    const first = candidates[0];
    const folder = (first && folderPairs(first).find((f) => f.main)?.name) || p.group.folderName;
    try {
      await markFolderAsCustom({ addonsDir: p.addonsDir, folder, id: first?.id ?? 0 });
      p.toast(p.tr('toasts.addonMarkedAsCustom', 'The addon was marked as custom; its updates are off.'), 'info');
      p.onSkipped(folder, { [folder]: customEntry(folder) });
    } catch (error) {
      console.error('[Kestrova] Could not mark the addon as custom:', folder, error);
      p.toast(p.tr('toasts.failedToMarkAddonAsCustom', 'Failed to mark addon as custom.'), 'danger');
      p.onSkipped(folder, null);
    } finally {
      answering.current = false;
      setMarking(false);
    }
  };

  return (
    <Modal
      show
      busy={busy}
      title={p.tr('modals.addonSelection.title', 'Confirmation Needed')}
      onClose={() => void cancel()}
      footer={
        <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => void cancel()}>
          {p.tr('common.cancel', 'Cancel')}
        </button>
      }
    >
      <p>{p.group.folderName}</p>
      {progress !== null && (
        <div className="progress mb-2">
          <div className="progress-bar" style={{ width: `${progress}%` }} />
        </div>
      )}
      {candidates.map((a) => (
        <div key={a.id} className="addon-selection-candidate d-flex align-items-center gap-2 mb-2">
          <span className="addon-title me-auto">{addonTitle(a)}</span>
          <button type="button" className="btn btn-sm btn-primary" disabled={busy} onClick={() => void install(a)}>
            {p.tr('addons.install', 'Install')}
          </button>
        </div>
      ))}
    </Modal>
  );
}
