import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { fetchCatalogPage, type CatalogAddon } from '../../engine/catalog';
import { AddonCard } from './components/AddonCard';
import { DISCOVER_PAGE_SIZE, DISCOVER_SECTIONS, DISCOVER_TARGET, sectionNeedsLoad, walkSection } from './logic/discoverWalk';
import type { Tr } from './text';

type Sections = Record<string, { addons: CatalogAddon[]; short: boolean }>;
const cache = new Map<string, Sections>();

export default function DiscoverTab(p: {
  expansion: string;
  installedIds: ReadonlySet<number>;
  installingIds: ReadonlyMap<number, { step?: string; progress?: number }>;
  locked: boolean;
  authorOf: (a: CatalogAddon) => string;
  avatarOf?: (a: CatalogAddon) => string;
  tr: Tr;
  onInstall: (a: CatalogAddon, e: MouseEvent) => void;
  onOpen: (a: CatalogAddon) => void;
  onContextMenu: (a: CatalogAddon, e: MouseEvent) => void;
  onViewAll: (sorting: string) => void;
}) {
  const [sections, setSections] = useState<Sections>(() => cache.get(p.expansion) ?? {});
  const strips = useRef<Record<string, HTMLDivElement | null>>({});
  const isInstalled = (id: number) => p.installedIds.has(id);

  useEffect(() => {
    let live = true;
    const current = cache.get(p.expansion) ?? {};
    setSections(current);
    void Promise.all(
      DISCOVER_SECTIONS.map(async (s) => {
        const have = current[s.id] ?? { addons: [], short: false };
        if (!sectionNeedsLoad(have.addons, isInstalled, have.short)) return;
        try {
          const walked = await walkSection({ loaded: have.addons, isInstalled, fetchPage: (page) => fetchCatalogPage(p.expansion, page, '', [], DISCOVER_PAGE_SIZE, s.sorting, 'desc') });
          const next = { ...(cache.get(p.expansion) ?? {}), [s.id]: walked };
          cache.set(p.expansion, next);
          if (live) setSections(next);
        } catch (error) {
          console.error('[Kestrova] Discover section failed:', s.id, error);
        }
      }),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [p.expansion, p.installedIds]);

  return (
    <div className="discover-tab">
      {DISCOVER_SECTIONS.map((s) => {
        const shown = (sections[s.id]?.addons ?? []).filter((a) => !isInstalled(a.id)).slice(0, DISCOVER_TARGET);
        return (
          <section key={s.id} className="discover-section" data-section={s.id}>
            <div className="discover-section-header">
              <h5>{p.tr(s.key, s.title)}</h5>
              <button type="button" className="btn btn-sm btn-outline-secondary" aria-label="Scroll left" onClick={() => strips.current[s.id]?.scrollBy?.({ left: -240, behavior: 'smooth' })}>
                {'<'}
              </button>
              <button type="button" className="btn btn-sm btn-outline-secondary" aria-label="Scroll right" onClick={() => strips.current[s.id]?.scrollBy?.({ left: 240, behavior: 'smooth' })}>
                {'>'}
              </button>
              <button type="button" className="btn btn-sm btn-outline-light" onClick={() => p.onViewAll(s.sorting)}>
                {p.tr('addons.viewAll', 'View All')}
              </button>
            </div>
            <div className="discover-strip" ref={(el) => (strips.current[s.id] = el)}>
              {shown.map((a) => (
                <AddonCard
                  key={a.id}
                  addon={a}
                  view="grid"
                  installed={false}
                  installing={p.installingIds.get(a.id) ?? null}
                  locked={p.locked}
                  author={p.authorOf(a)}
                  {...(p.avatarOf ? { avatar: p.avatarOf(a) } : {})}
                  tr={p.tr}
                  onInstall={p.onInstall}
                  onOpen={p.onOpen}
                  onContextMenu={p.onContextMenu}
                />
              ))}
            </div>
          </section>
        );
      })}
    </div>
  );
}
