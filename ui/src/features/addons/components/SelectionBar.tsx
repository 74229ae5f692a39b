import type { ReactNode } from 'react';
import type { Tr } from '../text';

// The bar over My Addons while rows are selected, on both addon pages; `children` are the page's
// own actions, shown before Delete.
export default function SelectionBar({ count, onDelete, onClear, tr, children }: { count: number; onDelete: () => void; onClear: () => void; tr: Tr; children?: ReactNode }) {
  return (
    <div className="selection-bar d-flex gap-2 align-items-center">
      <span>{tr('addons.selectedCount', '{{count}} selected', { count })}</span>
      {children}
      <button type="button" className="btn btn-danger btn-sm" onClick={onDelete}>
        {tr('common.delete', 'Delete')}
      </button>
      <button type="button" className="btn btn-outline-secondary btn-sm" onClick={onClear}>
        {tr('addons.clearSelection', 'Clear')}
      </button>
    </div>
  );
}
