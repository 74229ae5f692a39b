import { useLayoutEffect, useRef, useState } from 'react';
import { useMenuLayer } from '../../../components/useLayer';

// The addon context menu both addons pages share: placed at the pointer, kept inside the window.
export const MENU_WIDTH = 350;
export const MENU_MARGIN = 10;
export const SUBMENU_MAX_HEIGHT = 300;
export const SUBMENU_WIDTH = 260;

export interface MenuItem {
  label: string;
  run: () => unknown;
  sub?: Array<{ label: string; run: () => unknown }>;
  disabled?: boolean;
}

// The menu's box stays 10 px inside the window on every side, its height included; a menu taller
// than the window starts at the top margin.
export function menuPosition(x: number, y: number, view: { width: number; height: number }, menuHeight = 0): { left: number; top: number } {
  return {
    left: Math.max(MENU_MARGIN, Math.min(x, view.width - MENU_WIDTH - MENU_MARGIN)),
    top: Math.max(MENU_MARGIN, Math.min(y, view.height - menuHeight - MENU_MARGIN)),
  };
}

interface Box {
  left: number;
  right: number;
  top: number;
}

// A sub-menu opens beside the menu, level with its entry: on the right when it fits there, else on
// the left; its box stays 10 px inside the window like the menu's.
export function submenuPosition(menu: Box, entryTop: number, view: { width: number; height: number }, subHeight = 0): { left: number; top: number } {
  const right = menu.right;
  const left = right + SUBMENU_WIDTH + MENU_MARGIN <= view.width ? right : Math.max(MENU_MARGIN, menu.left - SUBMENU_WIDTH);
  return { left, top: Math.max(MENU_MARGIN, Math.min(entryTop, view.height - subHeight - MENU_MARGIN)) };
}

function Submenu({ entries, menu, entryTop }: { entries: NonNullable<MenuItem['sub']>; menu: Box; entryTop: number }) {
  const ref = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState(0);
  useLayoutEffect(() => setHeight(ref.current?.offsetHeight ?? 0), [entries.length, entryTop]);
  const { left, top } = submenuPosition(menu, entryTop, { width: window.innerWidth, height: window.innerHeight }, height);
  return (
    <div
      ref={ref}
      className="addon-context-submenu dropdown-menu show"
      role="menu"
      style={{ position: 'fixed', left, top, width: SUBMENU_WIDTH, maxHeight: SUBMENU_MAX_HEIGHT, overflowY: 'auto' }}
    >
      {entries.map((s) => (
        <button key={s.label} type="button" role="menuitem" className="dropdown-item" onClick={() => void s.run()}>
          {s.label}
        </button>
      ))}
    </div>
  );
}

// A press anywhere outside it or Escape closes it; a press on the button that opened it is left to
// that button, which toggles it.
export function AddonContextMenu({ x, y, items, onClose, anchor = null }: { x: number; y: number; items: MenuItem[]; onClose: () => void; anchor?: Element | null }) {
  const ref = useRef<HTMLDivElement>(null);
  useMenuLayer(true, { onClose, ref, anchor });
  const [height, setHeight] = useState(0);
  // The entry whose sub-menu shows, with where that entry sits.
  const [open, setOpen] = useState<{ label: string; menu: Box; entryTop: number } | null>(null);
  useLayoutEffect(() => setHeight(ref.current?.offsetHeight ?? 0), [items.length, x, y]);
  const { left, top } = menuPosition(x, y, { width: window.innerWidth, height: window.innerHeight }, height);
  const openSub = (item: MenuItem, entry: HTMLElement) => {
    const box = ref.current?.getBoundingClientRect();
    setOpen({ label: item.label, menu: { left: box?.left ?? left, right: box?.right ?? left + MENU_WIDTH, top: box?.top ?? top }, entryTop: entry.getBoundingClientRect().top });
  };
  const openItem = items.find((item) => item.sub && item.label === open?.label);
  return (
    <div
      ref={ref}
      className="addon-context-menu dropdown-menu show"
      role="menu"
      style={{ position: 'fixed', left, top, width: MENU_WIDTH, maxHeight: window.innerHeight - 2 * MENU_MARGIN, overflowY: 'auto' }}
      onClick={(e) => e.stopPropagation()}
    >
      {items.map((item) =>
        item.sub ? (
          <button
            key={item.label}
            type="button"
            role="menuitem"
            aria-haspopup="menu"
            aria-expanded={openItem === item}
            className={`dropdown-item d-flex align-items-center ${openItem === item ? 'active' : ''}`}
            onMouseEnter={(e) => openSub(item, e.currentTarget)}
            onClick={(e) => (openItem === item ? setOpen(null) : openSub(item, e.currentTarget))}
          >
            <span className="me-auto">{item.label}</span>
            <i className="bi bi-chevron-right" aria-hidden="true" />
          </button>
        ) : (
          <button key={item.label} type="button" role="menuitem" className="dropdown-item" disabled={item.disabled} onMouseEnter={() => setOpen(null)} onClick={() => void item.run()}>
            {item.label}
          </button>
        ),
      )}
      {openItem?.sub && open && <Submenu entries={openItem.sub} menu={open.menu} entryTop={open.entryTop} />}
    </div>
  );
}
