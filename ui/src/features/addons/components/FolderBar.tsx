import { useLayoutEffect, useRef, useState, type PointerEvent } from 'react';
import type { AddonFolder } from '../logic/grouping';
import { FOLDER_SLIDE_MS, movedFarEnough, orderAfterDrag, sameOrder, type Point } from '../logic/folderDrag';
import type { Tr } from '../text';

interface Drag {
  id: string;
  start: Point;
  grab: Point;
  slots: DOMRect[];
  moving: boolean;
}

const centre = (r: DOMRect): Point => ({ x: r.left + r.width / 2, y: r.top + r.height / 2 });

// The folder filter of My Addons; with more than one folder its cards can be dragged into a new order.
export default function FolderBar(p: {
  folders: AddonFolder[];
  selectedFolder: string;
  countOf: (folderId: string) => number;
  onSelectFolder: (id: string) => void;
  onEditFolder: (folder: AddonFolder) => void;
  onDeleteFolder: (folder: AddonFolder) => void;
  onReorderFolders: (ids: string[]) => void;
  tr: Tr;
}) {
  const { tr } = p;
  const ids = p.folders.map((f) => f.id);
  const [order, setOrder] = useState<string[] | null>(null);
  const [offset, setOffset] = useState<Point>({ x: 0, y: 0 });
  const drag = useRef<Drag | null>(null);
  const justDragged = useRef(false);
  const cards = useRef(new Map<string, HTMLDivElement>());
  const lastRects = useRef(new Map<string, DOMRect>());
  const shown = (order ?? ids).map((id) => p.folders.find((f) => f.id === id)).filter((f): f is AddonFolder => !!f);

  // The cards that changed place slide there from where they were.
  useLayoutEffect(() => {
    const dragged = drag.current?.moving ? drag.current.id : null;
    for (const [id, el] of cards.current) {
      const now = el.getBoundingClientRect();
      const before = lastRects.current.get(id);
      lastRects.current.set(id, now);
      if (!before || id === dragged || (before.left === now.left && before.top === now.top)) continue;
      el.style.transition = 'none';
      el.style.transform = `translate(${before.left - now.left}px, ${before.top - now.top}px)`;
      void el.offsetWidth;
      el.style.transition = `transform ${FOLDER_SLIDE_MS}ms ease`;
      el.style.transform = '';
    }
  });

  const down = (e: PointerEvent<HTMLDivElement>, id: string) => {
    if (p.folders.length < 2 || e.button !== 0 || (e.target as Element).closest('button, .dropdown-menu')) return;
    const slots = ids.map((x) => cards.current.get(x)?.getBoundingClientRect()).filter((r): r is DOMRect => !!r);
    const own = cards.current.get(id)?.getBoundingClientRect();
    drag.current = { id, start: { x: e.clientX, y: e.clientY }, grab: { x: e.clientX - (own?.left ?? 0), y: e.clientY - (own?.top ?? 0) }, slots, moving: false };
  };
  const move = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    const at = { x: e.clientX, y: e.clientY };
    if (!d.moving) {
      if (!movedFarEnough(d.start, at)) return;
      d.moving = true;
      e.currentTarget.setPointerCapture?.(e.pointerId);
    }
    const next = orderAfterDrag(order ?? ids, d.id, at, d.slots.map(centre));
    const slot = d.slots[next.indexOf(d.id)];
    setOrder(next);
    setOffset(slot ? { x: at.x - d.grab.x - slot.left, y: at.y - d.grab.y - slot.top } : { x: 0, y: 0 });
  };
  const up = () => {
    const d = drag.current;
    drag.current = null;
    if (!d?.moving) return;
    justDragged.current = true;
    setTimeout(() => (justDragged.current = false), 0);
    if (order && !sameOrder(order, ids)) p.onReorderFolders(order);
    setOrder(null);
    setOffset({ x: 0, y: 0 });
  };

  return (
    <div className="folder-bar d-flex gap-2">
      {p.selectedFolder !== 'all' && (
        <button type="button" className="btn btn-sm btn-link" aria-label={tr('addons.allAddons', 'All addons')} onClick={() => p.onSelectFolder('all')}>
          <i className="bi bi-arrow-left" />
        </button>
      )}
      {shown.map((f) => {
        const dragging = drag.current?.moving && drag.current.id === f.id;
        return (
          <div
            key={f.id}
            ref={(el) => (el ? cards.current.set(f.id, el) : cards.current.delete(f.id))}
            data-folder-id={f.id}
            className={`folder-card ${p.selectedFolder === f.id ? 'active' : ''} ${dragging ? 'dragging' : ''}`}
            style={dragging ? { transform: `translate(${offset.x}px, ${offset.y}px)`, zIndex: 2 } : undefined}
            role="button"
            onPointerDown={(e) => down(e, f.id)}
            onPointerMove={move}
            onPointerUp={up}
            onPointerCancel={() => ((drag.current = null), setOrder(null))}
            onClick={() => !justDragged.current && p.onSelectFolder(f.id)}
          >
            <span className="folder-dot" style={{ background: f.color }} /> {f.name} <small>({p.countOf(f.id)})</small>
            <button type="button" className="btn btn-sm btn-link" aria-label={tr('addonFolders.editFolder', 'Edit Folder')} onClick={(e) => (e.stopPropagation(), p.onEditFolder(f))}>
              <i className="bi bi-pencil" />
            </button>
            <button type="button" className="btn btn-sm btn-link" aria-label={tr('addonFolders.deleteFolder', 'Delete Folder')} onClick={(e) => (e.stopPropagation(), p.onDeleteFolder(f))}>
              <i className="bi bi-trash" />
            </button>
          </div>
        );
      })}
    </div>
  );
}
