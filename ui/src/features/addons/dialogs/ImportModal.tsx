import { useState } from 'react';
import { Modal } from '../../../components/Modal';
import type { CatalogAddon } from '../../../engine/catalog/types';
import AddonImage from '../../../components/AddonImage';
import { InvalidCodeError, MAX_CODE_IDS, TooManyIdsError, parseExportCode } from '../logic/exportCodes';
import { addonTitle } from '../logic/text';
import type { Tr } from '../text';

type RowState = 'queued' | 'importing' | 'done' | 'failed';
type Stage = 'input' | 'preparing' | 'importing' | 'done';

const ROW_STATE_TEXT: Record<RowState, [key: string, english: string]> = {
  queued: ['modals.import.queued', 'Queued'],
  importing: ['modals.import.importing', 'Importing...'],
  done: ['modals.import.imported', 'Imported'],
  failed: ['modals.import.failed', 'Failed'],
};

const imageOf = (a: CatalogAddon) => {
  const logo = a['logo'] as { thumbnailUrl?: string; url?: string } | undefined;
  return a.featured_image || logo?.thumbnailUrl || logo?.url || 'public/default-image.jpg';
};

export default function ImportModal(p: { show: boolean; onClose: () => void; resolveImportAddons: (ids: number[]) => Promise<CatalogAddon[]>; onImportAddon?: (a: CatalogAddon) => Promise<boolean>; onImportAddons?: (ids: number[]) => unknown; tr: Tr }) {
  const [code, setCode] = useState('');
  const [stage, setStage] = useState<Stage>('input');
  const [error, setError] = useState('');
  const [rows, setRows] = useState<Array<{ addon: CatalogAddon; state: RowState }>>([]);
  const busy = stage === 'preparing' || stage === 'importing';

  const run = async () => {
    setError('');
    let ids: number[];
    try {
      ids = parseExportCode(code);
    } catch (e) {
      if (e instanceof TooManyIdsError) return void setError(p.tr('modals.import.tooManyAddons', 'This code names {{count}} addons; one code holds at most {{max}}.', { count: e.count, max: MAX_CODE_IDS }));
      setError(e instanceof InvalidCodeError || e instanceof SyntaxError ? p.tr('modals.import.invalidCode', 'Invalid import code. Please check and try again.') : (e as Error)?.message || p.tr(null, 'Failed to import addons. Invalid export code.'));
      return;
    }
    setStage('preparing');
    try {
      let addons = await p.resolveImportAddons(ids);
      if (!addons.length) addons = ids.map((id) => ({ id, title: `Addon ${id}`, featured_image: 'public/default-image.jpg' }));
      const list = addons.map((addon) => ({ addon, state: 'queued' as RowState }));
      setRows(list);
      setStage('importing');
      if (!p.onImportAddon) {
        await p.onImportAddons?.(ids);
        setRows(list.map((r) => ({ ...r, state: 'done' })));
      } else {
        for (let i = 0; i < list.length; i++) {
          setRows((r) => r.map((x, k) => (k === i ? { ...x, state: 'importing' } : x)));
          let ok = false;
          try {
            ok = await p.onImportAddon(list[i]!.addon);
          } catch {
            ok = false;
          }
          setRows((r) => r.map((x, k) => (k === i ? { ...x, state: ok ? 'done' : 'failed' } : x)));
        }
      }
      setStage('done');
    } catch (e) {
      setError((e as Error)?.message || p.tr(null, 'Failed to import addons. Invalid export code.'));
      setStage('input');
    }
  };

  const finished = rows.filter((r) => r.state === 'done' || r.state === 'failed').length;
  const close = () => {
    if (busy) return;
    setCode('');
    setRows([]);
    setStage('input');
    p.onClose();
  };
  return (
    <Modal
      show={p.show}
      title={p.tr('modals.import.title', 'Import Addons')}
      onClose={close}
      busy={busy}
      footer={
        stage === 'input' ? (
          <button type="button" className="btn btn-primary" disabled={!code.trim()} onClick={() => void run()}>
            {p.tr('modals.import.import', 'Import')}
          </button>
        ) : undefined
      }
    >
      {stage === 'input' && <textarea className="form-control import-code" rows={4} aria-label={p.tr('modals.import.codeLabel', 'Import code')} value={code} onChange={(e) => setCode(e.target.value)} />}
      {error && <div className="text-danger">{error}</div>}
      {stage === 'preparing' && <p>{p.tr('modals.import.preparingList', 'Loading addon details...')}</p>}
      {rows.length > 0 && (
        <>
          <p>{p.tr('modals.import.progress', '{{completed}} / {{total}}', { completed: finished, total: rows.length })}</p>
          <ul className="list-unstyled import-rows">
            {rows.map((r) => (
              <li key={r.addon.id} data-state={r.state}>
                <AddonImage src={imageOf(r.addon)} alt="" className="addon-thumb-sm" /> {addonTitle(r.addon)} <small>{p.tr(...ROW_STATE_TEXT[r.state])}</small>
              </li>
            ))}
          </ul>
        </>
      )}
      {stage === 'done' && <p>{p.tr('modals.import.importComplete', 'Import complete.')}</p>}
    </Modal>
  );
}
