import { useLayoutEffect, useRef, useState } from 'react';

// The addon context menu both addons pages share: placed at the pointer, kept inside the window.
export const MENU_WIDTH = 350;
export const MENU_MARGIN = 10;
export const SUBMENU_MAX_HEIGHT = 300;

export interface MenuItem {
  label: string;
  run: () => unknown;
  sub?: Array<{ label: string; run: () => unknown }>;
}

// The menu's box stays 10 px inside the window on every side, its height included; a menu taller
// than the window starts at the top margin.
export function menuPosition(x: number, y: number, view: { width: number; height: number }, menuHeight = 0): { left: number; top: number } {
  return {
    left: Math.max(MENU_MARGIN, Math.min(x, view.width - MENU_WIDTH - MENU_MARGIN)),
    top: Math.max(MENU_MARGIN, Math.min(y, view.height - menuHeight - MENU_MARGIN)),
  };
}

export function AddonContextMenu({ x, y, items }: { x: number; y: number; items: MenuItem[] }) {
  const ref = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState(0);
  useLayoutEffect(() => setHeight(ref.current?.offsetHeight ?? 0), [items.length, x, y]);
  const { left, top } = menuPosition(x, y, { width: window.innerWidth, height: window.innerHeight }, height);
  return (
    <div
      ref={ref}
      className="addon-context-menu dropdown-menu show"
      role="menu"
      style={{ position: 'fixed', left, top, width: MENU_WIDTH, maxHeight: window.innerHeight - 2 * MENU_MARGIN, overflowY: 'auto' }}
      onClick={(e) => e.stopPropagation()}
    >
      {items.map((item) => (
        <div key={item.label}>
          <button type="button" role="menuitem" className="dropdown-item" onClick={() => void item.run()}>
            {item.label}
          </button>
          {item.sub && (
            <div className="addon-context-submenu" style={{ maxHeight: SUBMENU_MAX_HEIGHT, overflowY: 'auto' }}>
              {item.sub.map((s) => (
                <button key={s.label} type="button" role="menuitem" className="dropdown-item ps-4" onClick={() => void s.run()}>
                  {s.label}
                </button>
              ))}
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
