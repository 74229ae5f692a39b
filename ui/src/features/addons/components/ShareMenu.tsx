import { useRef, useState } from 'react';
import { useMenuLayer } from '../../../components/useLayer';
import type { Tr } from '../text';

// The "Share" button of My Addons on both addon pages, with its export and import entries.
export default function ShareMenu({ onExport, onImport, tr }: { onExport: () => void; onImport: () => void; tr: Tr }) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useMenuLayer(open, { onClose: () => setOpen(false), ref });
  const choose = (action: () => void) => () => {
    setOpen(false);
    action();
  };
  return (
    <div className="dropdown" ref={ref}>
      <button type="button" className="btn btn-outline-light btn-sm" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <i className="bi bi-share" /> {tr('addons.share', 'Share')}
      </button>
      {open && (
        <div className="dropdown-menu show">
          <button type="button" className="dropdown-item" onClick={choose(onExport)}>
            {tr('addons.exportAddons', 'Export Addons')}
          </button>
          <button type="button" className="dropdown-item" onClick={choose(onImport)}>
            {tr('addons.importAddons', 'Import Addons')}
          </button>
        </div>
      )}
    </div>
  );
}
