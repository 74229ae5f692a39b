import { useLayoutEffect, useRef } from 'react';
import { useTranslation } from '../../../i18n/TranslationProvider';
import type { ServerTab } from '../page/serverTabs';

// The tab buttons with the underline placed under the active one through two CSS variables.
export function ServerTabBar({
  tabs,
  active,
  onSelect,
  serverName,
  measureKey,
}: {
  tabs: ServerTab[];
  active: ServerTab;
  onSelect: (tab: ServerTab) => void;
  serverName: string;
  measureKey: string;
}) {
  const { t, locale } = useTranslation();
  const bar = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const el = bar.current;
    if (!el) return;
    const place = () => {
      const button = el.querySelector<HTMLElement>(`[data-tab="${active}"]`);
      if (!button) return;
      const barRect = el.getBoundingClientRect();
      const rect = button.getBoundingClientRect();
      el.style.setProperty('--tab-indicator-x', `${rect.left - barRect.left}px`);
      el.style.setProperty('--tab-indicator-width', `${rect.width}px`);
    };
    place();
    window.addEventListener('resize', place);
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(place);
    observer?.observe(el);
    return () => {
      window.removeEventListener('resize', place);
      observer?.disconnect();
    };
  }, [active, measureKey, locale]);

  return (
    <div className="server-page-tabs" ref={bar} role="tablist">
      {tabs.map((tab) => (
        <button
          key={tab}
          type="button"
          role="tab"
          aria-selected={tab === active}
          className={`server-tab${tab === active ? ' active' : ''}`}
          data-tab={tab}
          onClick={() => onSelect(tab)}
        >
          {t(`serverPage.${tab === 'mods' ? 'clientMods' : tab}`)}
        </button>
      ))}
      <span className="server-page-name">{serverName}</span>
    </div>
  );
}
