import { useState } from 'react';
import { AppSelect } from '../../../components/AppSelect';
import { SORT_OPTIONS } from '../logic/sorting';
import type { Tr } from '../text';
import type { CategoryOption } from './browseLookups';
import type { ServerOption } from './serverOptions';

interface Option {
  value: string;
  label: string;
  image?: string;
}

// The filter menu of the catalogue Browse tab: sort order, the game-server filter and the category checklist.
export function BrowseFilterMenu(p: {
  tr: Tr;
  sorting: string;
  onSorting: (sorting: string) => void;
  servers: readonly ServerOption[];
  server: string;
  onServer: (server: string) => void;
  categories: readonly CategoryOption[];
  selected: readonly string[];
  onCategory: (value: string, on: boolean) => void;
}) {
  const { tr } = p;
  const [categoriesOpen, setCategoriesOpen] = useState(true);
  const sortOptions: Option[] = SORT_OPTIONS.map((o) => ({ value: o.value, label: tr(o.key, o.label) }));
  const serverOptions: Option[] = p.servers.map((s) => ({ value: s.value, label: s.label, image: s.image }));
  return (
    <div className="browse-filters" role="region" aria-label={tr('addons.filters', 'Filters')}>
      <div className="browse-filter-selects">
        <label className="browse-filter-field">
          <span className="browse-filter-label">{tr('addons.sortBy', 'Sort by')}</span>
          <AppSelect<Option>
            className="browse-sort-select"
            aria-label={tr('addons.sortBy', 'Sort by')}
            options={sortOptions}
            value={sortOptions.find((o) => o.value === p.sorting) ?? sortOptions[0]}
            onChange={(o) => o && p.onSorting(o.value)}
          />
        </label>
        <label className="browse-filter-field">
          <span className="browse-filter-label">{tr('addons.serverAddons', 'Server Addons')}</span>
          <AppSelect<Option>
            className="browse-server-select"
            aria-label={tr('addons.serverAddons', 'Server Addons')}
            placeholder="—"
            noOptionsMessage={() => tr('addons.noServersFound', 'No servers found')}
            isClearable
            options={serverOptions}
            value={serverOptions.find((o) => o.value === p.server) ?? null}
            onChange={(o) => p.onServer(o?.value ?? '')}
            formatOptionLabel={(o) => (
              <span className="browse-server-option">
                {o.image && <img src={o.image} alt="" />}
                <span>{o.label}</span>
              </span>
            )}
          />
        </label>
      </div>
      <section className="browse-categories">
        <h5 className="browse-categories-heading">
          <button type="button" aria-expanded={categoriesOpen} onClick={() => setCategoriesOpen((o) => !o)}>
            <i className={`bi ${categoriesOpen ? 'bi-chevron-down' : 'bi-chevron-right'}`} aria-hidden="true" />
            {tr('addons.categories', 'Categories')}
            {p.selected.length > 0 && <span className="badge browse-categories-count">{p.selected.length}</span>}
          </button>
        </h5>
        {categoriesOpen &&
          (p.categories.length === 0 ? (
            <p className="browse-categories-empty">{tr('addons.noCategories', 'No categories available')}</p>
          ) : (
            <ul className="browse-category-list">
              {p.categories.map((c) => {
                const on = p.selected.includes(c.value);
                return (
                  <li key={c.value}>
                    <label className={`browse-category${on ? ' checked' : ''}`}>
                      <input type="checkbox" className="form-check-input" checked={on} onChange={(e) => p.onCategory(c.value, e.target.checked)} />
                      <span>{c.label}</span>
                    </label>
                  </li>
                );
              })}
            </ul>
          ))}
      </section>
    </div>
  );
}
