import { Suspense } from 'react';
import { lazyNamed } from '../app/lazyNamed';

// The dialog and its select widget are a chunk of their own, fetched the first time it opens.
const LanguageDialog = lazyNamed(() => import('./LanguageDialog'), 'LanguageDialog');

export function LanguageModal({ show, onClose }: { show: boolean; onClose: () => void }) {
  if (!show) return null;
  return (
    <Suspense fallback={null}>
      <LanguageDialog onClose={onClose} />
    </Suspense>
  );
}
