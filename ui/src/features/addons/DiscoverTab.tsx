import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { fetchCatalogPage, type CatalogAddon } from '../../engine/catalog';
import { AddonCard } from './components/AddonCard';
import { DISCOVER_PAGE_SIZE, DISCOVER_SECTIONS, DISCOVER_TARGET, type DiscoverSectionMap, type DiscoverSections } from './logic/discoverWalk';
import type { Tr } from './text';

export default function DiscoverTab(p: {
  expansion: string;
  // The page's cache of the sections.
  sections: DiscoverSections;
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
  const [sections, setSections] = useState<DiscoverSectionMap>(() => p.sections.get(p.expansion));
  const strips = useRef<Record<string, HTMLDivElement | null>>({});
  const isInstalled = (id: number) => p.installedIds.has(id);

  useEffect(() => {
    let live = true;
    setSections(p.sections.get(p.expansion));
    void p.sections.fill(
      p.expansion,
      isInstalled,
      (sorting, page) => fetchCatalogPage(p.expansion, page, '', [], DISCOVER_PAGE_SIZE, sorting, 'desc'),
      (next) => live && setSections(next),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [p.sections, p.expansion, p.installedIds]);

  return (
    <div className="discover-tab">
      {DISCOVER_SECTIONS.map((s) => {
        const shown = (sections[s.id]?.addons ?? []).filter((a) => !isInstalled(a.id)).slice(0, DISCOVER_TARGET);
        return (
          <section key={s.id} className="discover-section" data-section={s.id}>
            <div className="discover-section-header">
              <h5>{p.tr(s.key, s.title)}</h5>
              <button type="button" className="btn btn-sm btn-outline-secondary" aria-label={p.tr('addons.scrollLeft', 'Scroll left')} onClick={() => strips.current[s.id]?.scrollBy?.({ left: -240, behavior: 'smooth' })}>
                {'<'}
              </button>
              <button type="button" className="btn btn-sm btn-outline-secondary" aria-label={p.tr('addons.scrollRight', 'Scroll right')} onClick={() => strips.current[s.id]?.scrollBy?.({ left: 240, behavior: 'smooth' })}>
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
