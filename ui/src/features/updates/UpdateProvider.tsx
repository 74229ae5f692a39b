import type { ReactNode } from 'react';

// The update state has its own issue; the tree already has its place.
export function UpdateProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
