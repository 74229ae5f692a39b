import { useEffect, useState } from 'react';
import { Modal } from '../../../components/Modal';
import type { CatalogAddon } from '../../../engine/catalog/types';
import AddonImage from '../../../components/AddonImage';
import { MAX_CODE_IDS, makeExportCode, toggleExportChoice } from '../logic/exportCodes';
import { addonUniqueId } from '../logic/nested';
import { addonTitle } from '../logic/text';
import type { Tr } from '../text';

export default function ExportModal(p: { show: boolean; onClose: () => void; installedAddons: CatalogAddon[] | null; showToastMessage: (m: string, k?: string) => unknown; tr: Tr }) {
  // Held by each addon's own key: a rescan hands over new row objects for the same addons.
  const [chosen, setChosen] = useState<string[]>([]);
  const [code, setCode] = useState('');
  const rows = p.installedAddons ?? [];
  const byKey = new Map(rows.map((a) => [addonUniqueId(a), a]));
  const chosenRows = chosen.flatMap((key) => byKey.get(key) ?? []);
  const chosenKeys = new Set(chosen);
  const isChosen = (a: CatalogAddon) => chosenKeys.has(addonUniqueId(a));
  // From the latest choice, so clicks that come faster than renders each count; addons no longer
  // listed leave the choice.
  const toggle = (a: CatalogAddon) => setChosen((current) => toggleExportChoice(current.filter((key) => byKey.has(key)), addonUniqueId(a)));
  useEffect(() => {
    if (chosenRows.length === 0) setCode('');
  }, [chosenRows.length]);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(code);
      p.showToastMessage(p.tr('modals.export.codeCopied', 'Export code copied to clipboard!'), 'success');
    } catch (error) {
      console.error('[Kestrova] Clipboard failed:', error);
    }
  };
  const full = chosenRows.length >= MAX_CODE_IDS;
  const idOf = (a: CatalogAddon) => (a as { classicData?: { id?: unknown } }).classicData?.id ?? a.id;
  return (
    <Modal
      show={p.show}
      title={p.tr('modals.export.title', 'Export Addons')}
      onClose={p.onClose}
      footer={
        <button type="button" className="btn btn-primary" disabled={chosenRows.length === 0} onClick={() => setCode(makeExportCode(chosenRows.map(idOf)))}>
          {p.tr('modals.export.export', 'Export')}
        </button>
      }
    >
      {p.installedAddons === null && <div className="spinner-border" role="status" />}
      {p.installedAddons?.length === 0 && <p>{p.tr('modals.export.noAddons', "You don't have any installed addons available for exporting.")}</p>}
      <div className="export-list">
        {rows.map((a) => (
          <button key={addonUniqueId(a)} type="button" className={`export-item btn btn-sm ${isChosen(a) ? 'btn-primary' : 'btn-outline-secondary'}`} aria-pressed={isChosen(a)} disabled={full && !isChosen(a)} onClick={() => toggle(a)}>
            <AddonImage src={a.featured_image} alt="" className="addon-thumb-sm" /> {addonTitle(a)}
          </button>
        ))}
      </div>
      {(p.installedAddons?.length ?? 0) > 0 && <p className={`export-limit small mt-2 mb-0 ${full ? 'text-warning' : 'text-muted'}`}>{p.tr('modals.export.codeLimit', 'One code holds at most {{count}} addons.', { count: MAX_CODE_IDS })}</p>}
      {code && (
        <div className="mt-3">
          <p>{p.tr('modals.export.codeReady', 'Your export code is ready! Copy it and share it with your friends.')}</p>
          <input className="form-control export-code" readOnly value={code} aria-label={p.tr('modals.export.codeLabel', 'Export code')} onClick={() => void copy()} />
          <button type="button" className="btn btn-outline-light mt-2" onClick={() => void copy()}>
            {p.tr('modals.export.copyCode', 'Copy Code')}
          </button>
        </div>
      )}
    </Modal>
  );
}
