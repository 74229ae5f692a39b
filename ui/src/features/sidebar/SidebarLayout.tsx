import type { ReactNode } from 'react';
import type { AppUser } from '../account/user';
import { SidebarFrame } from './Sidebar';

// Pages that show the sidebar on their left. Without a user (a server link opened while signed out)
// there is no sidebar to show.
export function SidebarLayout({ user, children }: { user: AppUser | null; children: ReactNode }) {
  if (!user) return <div className="sidebar-layout-content">{children}</div>;
  return (
    <SidebarFrame user={user} className="sidebar-layout-content">
      {children}
    </SidebarFrame>
  );
}
