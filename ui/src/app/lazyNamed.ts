import { lazy, type ComponentType } from 'react';

// A page or dialog loaded on demand: its module becomes a chunk of its own, fetched the first time
// the component renders (inside a Suspense boundary).
export function lazyNamed<K extends string, P extends object>(
  load: () => Promise<Record<K, ComponentType<P>>>,
  name: K,
) {
  return lazy(() => load().then((module) => ({ default: module[name] })));
}
