import type { ReactNode } from 'react';

// Pages that show the sidebar on their left; the sidebar itself fills the slot.
export function SidebarLayout({ children }: { children: ReactNode }) {
  return (
    <div className="sidebar-layout">
      <div className="sidebar-slot" data-testid="sidebar-slot" />
      <div className="sidebar-layout-content">{children}</div>
    </div>
  );
}
