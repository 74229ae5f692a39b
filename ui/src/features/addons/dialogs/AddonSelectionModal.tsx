import { useState } from 'react';
import axios from 'axios';
import { Modal } from '../../../components/Modal';
import { nativeBridge } from '../../../bridge/facade';
import { pathJoin } from '../../../bridge/paths';
import { isPathInside } from '../../../engine/addonsFolder';
import { archiveFileName, folderPairs, type CatalogAddon } from '../../../engine/catalog/types';
import { isValidFolderName } from '../../../engine/folderName';
import { runExclusive } from '../../../engine/install-queue/AddonInstallQueue';
import type { InstalledAddons, SelectionGroup } from '../../../engine/scan/types';
import { customMarkTrackingText, selectionInstallTrackingText, trackingFilePath, writeTrackingFile } from '../../../engine/tracking/trackingFileWriter';
import { addonTitle } from '../logic/text';
import type { Tr } from '../text';

export default function AddonSelectionModal(p: { group: SelectionGroup; gameDir: string; addonsDir: string; tr: Tr; toast: (m: string, k?: string) => unknown; onInstalled: (installed: InstalledAddons | null) => void; onSkipped: (folder: string, entry: InstalledAddons | null) => void }) {
  const [progress, setProgress] = useState<number | null>(null);
  const candidates = [...p.group.addons].sort((a, b) => addonTitle(a).localeCompare(addonTitle(b)));

  const install = async (addon: CatalogAddon) => {
    const title = addonTitle(addon);
    let placed: InstalledAddons | null = null;
    try {
      if (!p.addonsDir || !isPathInside(p.addonsDir, p.gameDir)) throw Object.assign(new Error(p.tr(null, 'Invalid install path.')), { plain: true });
      const url = addon.custom_fields?.file;
      if (typeof url !== 'string' || !url) throw Object.assign(new Error(p.tr(null, "The source URL for this addon couldn't be found.")), { plain: true });
      const answer = await axios.get(url, { responseType: 'arraybuffer', onDownloadProgress: (e) => setProgress(e.total ? Math.round((e.loaded * 100) / e.total) : 0) });
      const archive = await nativeBridge.saveZipFile(new Uint8Array(answer.data as ArrayBuffer), archiveFileName(url) || `addon-${addon.id}.zip`);
      await runExclusive(async () => {
        for (const a of p.group.addons) for (const f of folderPairs(a)) if (isValidFolderName(f.name) && (await nativeBridge.fileExists(pathJoin(p.addonsDir, f.name)))) await nativeBridge.deleteFolder(pathJoin(p.addonsDir, f.name));
        await nativeBridge.extractZip(archive, p.addonsDir);
      });
      const main = folderPairs(addon).find((f) => f.main)?.name ?? p.group.folderName;
      const path = trackingFilePath(p.addonsDir, main);
      if (path) await writeTrackingFile(nativeBridge, path, selectionInstallTrackingText({ id: addon.id, folders: folderPairs(addon).map((f) => f.name), updatedAt: new Date().toISOString() }), false);
      p.toast(p.tr('toasts.addonInstalledSuccessfullyWithTitle', '"{{addonTitle}}" installed successfully.', { addonTitle: title }), 'success');
      placed = { [main]: { ...(addon as object), localVersion: String(addon.custom_fields?.version ?? '') } } as unknown as InstalledAddons;
    } catch (error) {
      const e = error as { code?: string; blockerType?: string; message?: string; plain?: boolean };
      if (e.plain) p.toast(e.message ?? '', 'danger');
      else if (e.code === 'ELOCKED' || e.code === 'EPERM' || e.blockerType) p.toast(`Cannot update ${title}. ${e.message || 'A permission error occurred'}`, 'danger');
      else p.toast(p.tr('toasts.failedToInstallAddonWithTitle', 'Failed to install "{{addonTitle}}".', { addonTitle: title }), 'danger');
    } finally {
      // The page reloads once the progress has been cleared, so the outcome's toast is seen first.
      setTimeout(() => (setProgress(null), p.onInstalled(placed)), 1500);
    }
  };

  const cancel = async () => {
    const first = candidates[0];
    const folder = (first && folderPairs(first).find((f) => f.main)?.name) || p.group.folderName;
    try {
      const path = trackingFilePath(p.addonsDir, folder);
      if (path) await writeTrackingFile(nativeBridge, path, customMarkTrackingText({ id: first?.id ?? 0, folders: [folder], updatedAt: new Date().toISOString() }), false);
      p.toast(p.tr('toasts.addonMarkedAsCustom', 'The addon was marked as custom; its updates are off.'), 'info');
      p.onSkipped(folder, { [folder]: { id: 0, title: `${folder} (Custom)`, customAddon: true, disableUpdates: true, localVersion: '', custom_fields: { folder_list: [[folder, '1']] } } as never });
    } catch {
      p.toast(p.tr(null, 'Failed to mark addon as custom.'), 'danger');
      p.onSkipped(folder, null);
    }
  };

  return (
    <Modal show title={p.tr(null, 'Confirmation Needed')} onClose={() => void cancel()} footer={<button type="button" className="btn btn-secondary" onClick={() => void cancel()}>{p.tr('common.cancel', 'Cancel')}</button>}>
      <p>{p.group.folderName}</p>
      {progress !== null && (
        <div className="progress mb-2">
          <div className="progress-bar" style={{ width: `${progress}%` }} />
        </div>
      )}
      {candidates.map((a) => (
        <div key={a.id} className="d-flex align-items-center gap-2 mb-2">
          <span className="me-auto">{addonTitle(a)}</span>
          <button type="button" className="btn btn-sm btn-primary" disabled={progress !== null} onClick={() => void install(a)}>
            {p.tr('addons.install', 'Install')}
          </button>
        </div>
      ))}
    </Modal>
  );
}
