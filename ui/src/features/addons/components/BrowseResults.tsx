import type { MutableRefObject, ReactNode } from 'react';
import type { Tr } from '../text';
import { pageButtons } from '../logic/browseList';

// The result area of a Browse tab: the cards in the chosen view, then the infinite-scroll sentinel or the
// page buttons. Shared by the catalogue and the classic (CurseForge) Browse tabs.
export function BrowseResults<T>(p: {
  items: T[];
  card: (item: T) => ReactNode;
  view: string;
  loading: boolean;
  empty: boolean;
  mode: 'infinite' | 'pages';
  sentinel: MutableRefObject<HTMLDivElement | null>;
  page: number;
  pages: number;
  goTo: (page: number) => void;
  tr: Tr;
}) {
  const { tr, page, pages, goTo } = p;
  return (
    <>
      {p.loading && p.empty && <div className="spinner-border" role="status" />}
      {!p.loading && p.items.length === 0 && <p className="text-muted">{tr('addons.noAddonsFound', 'No addons found')}</p>}
      {p.view === 'simple' ? (
        <table className="table table-dark addon-table">
          <thead>
            <tr>
              <th>{tr('addons.table.name', 'Name')}</th>
              <th>{tr('addons.table.action', 'Action')}</th>
              <th>{tr('addons.table.downloads', 'Downloads')}</th>
              <th>{tr('addons.table.category', 'Category')}</th>
            </tr>
          </thead>
          <tbody>{p.items.map(p.card)}</tbody>
        </table>
      ) : (
        <div className={p.view === 'grid' ? 'addon-grid' : 'addon-list'}>{p.items.map(p.card)}</div>
      )}
      {p.mode === 'infinite' ? (
        <div ref={p.sentinel} className="browse-sentinel" />
      ) : (
        pages > 1 && (
          <nav className="browse-pagination" aria-label={tr('addonsSettings.browsePaginationPages', 'Pages')}>
            <button type="button" className="btn btn-sm btn-outline-secondary" disabled={page <= 1} onClick={() => goTo(page - 1)} aria-label={tr('addons.previousPage', 'Previous page')}>
              ‹
            </button>
            {pageButtons(page, pages).map((n) => (
              <button key={n} type="button" className={`btn btn-sm ${n === page ? 'btn-primary' : 'btn-outline-secondary'}`} aria-current={n === page ? 'page' : undefined} onClick={() => goTo(n)}>
                {n}
              </button>
            ))}
            <input
              type="number"
              className="form-control form-control-sm browse-page-input"
              aria-label={tr('addons.page', 'Page')}
              min={1}
              max={pages}
              defaultValue={page}
              key={page}
              onBlur={(e) => Number(e.target.value) !== page && goTo(Number(e.target.value))}
              onKeyDown={(e) => e.key === 'Enter' && goTo(Number((e.target as HTMLInputElement).value))}
            />
            <button type="button" className="btn btn-sm btn-outline-secondary" disabled={page >= pages} onClick={() => goTo(page + 1)} aria-label={tr('addons.nextPage', 'Next page')}>
              ›
            </button>
          </nav>
        )
      )}
    </>
  );
}
