import type { ReactNode } from 'react';

// The downloads context has its own issue; the tree already has its place.
export function DownloadsProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
