import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from '../../i18n/TranslationProvider';
import { openExternalLink } from '../../shell/openExternalLink';
import type { AppUser } from '../account/user';
import { SidebarFrame } from '../sidebar/Sidebar';
import { NewsFeed } from './NewsFeed';
import type { NewsItem } from './newsItems';
import type { NewsPageResult } from './newsLoader';
import { newsLoader } from './newsSource';
import './news.css';

const FALLBACK_IMAGE = 'public/default-image.jpg';
const SENTINEL_FRAMES = 40;

function scrollContainer(root: HTMLElement | null): Element | null {
  for (let node = root?.parentElement ?? null; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (['auto', 'scroll', 'overlay'].includes(overflow) && node.scrollHeight > node.clientHeight) return node;
  }
  return null;
}

function NewsCard({ item, onOpen }: { item: NewsItem; onOpen: (item: NewsItem) => void }) {
  const [broken, setBroken] = useState(false);
  const picture = item.imageUrl && !broken;
  return (
    <article className="news-card">
      <button type="button" className="news-card-link" aria-label={item.title} onClick={() => onOpen(item)}>
        <div className={`news-card-media${picture ? '' : ' news-card-media-fallback'}`}>
          <img src={picture ? item.imageUrl : FALLBACK_IMAGE} alt="" loading="lazy" onError={() => setBroken(true)} />
        </div>
        <div className="news-card-body">
          <h3 className="news-card-title">{item.title}</h3>
          {item.dateLabel && <div className="news-card-date">{item.dateLabel}</div>}
          <p className="news-card-excerpt">{item.excerpt}</p>
        </div>
      </button>
    </article>
  );
}

export function NewsPage({ user, loadPage }: { user: AppUser; loadPage?: (page: number) => Promise<NewsPageResult> }) {
  const { t } = useTranslation();
  const [feed] = useState(() => new NewsFeed(loadPage ?? ((page) => newsLoader().loadNewsPage(page))));
  const state = useSyncExternalStore(feed.subscribe, feed.getSnapshot);
  const [openFailed, setOpenFailed] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const sentinelRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    void feed.loadFirst();
  }, [feed]);

  const hasMore = state.page > 0 && state.page < state.totalPages;

  // Endless scrolling: watch the sentinel inside the page's scroll container.
  useEffect(() => {
    if (state.loading || typeof IntersectionObserver === 'undefined') return;
    let observer: IntersectionObserver | null = null;
    let frame = 0;
    let tries = 0;
    const attach = () => {
      const sentinel = sentinelRef.current;
      if (!sentinel) {
        if (++tries < SENTINEL_FRAMES) frame = requestAnimationFrame(attach);
        return;
      }
      observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && void feed.loadMore(), {
        root: scrollContainer(rootRef.current),
        rootMargin: '600px 0px 600px 0px',
      });
      observer.observe(sentinel);
    };
    attach();
    return () => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
    };
  }, [feed, state.loading, state.items.length, state.page, state.totalPages]);

  const open = async (item: NewsItem) => {
    setOpenFailed(false);
    if (!(await openExternalLink(item.link))) setOpenFailed(true);
  };

  let body;
  if (state.loading) {
    body = (
      <div className="news-status">
        <div className="spinner-border" role="status" />
        <p>{t('news.loading')}</p>
      </div>
    );
  } else if (state.failed) {
    body = (
      <div className="news-status">
        <p>{t('news.failed')}</p>
        <button type="button" className="btn btn-primary" onClick={() => void feed.retry()}>
          {t('news.retry')}
        </button>
      </div>
    );
  } else if (state.items.length === 0) {
    body = <div className="news-status">{t('news.empty')}</div>;
  } else {
    body = (
      <>
        <div className="news-grid">
          {state.items.map((item) => (
            <NewsCard key={item.id} item={item} onOpen={(i) => void open(i)} />
          ))}
        </div>
        {(state.loadMoreFailed || openFailed) && (
          <div className="alert alert-warning mt-3" role="alert">
            {state.loadMoreFailed ? t('news.failed') : t('news.openFailed')}
          </div>
        )}
        <div className="news-sentinel" ref={sentinelRef} data-testid="news-sentinel">
          {state.loadingMore ? (
            <span>
              <span className="spinner-border spinner-border-sm" /> {t('news.loadingMore')}
            </span>
          ) : state.loadMoreFailed ? (
            <button type="button" className="btn btn-secondary" onClick={() => void feed.retryMore()}>
              {t('news.retry')}
            </button>
          ) : hasMore ? (
            <button type="button" className="btn btn-secondary" onClick={() => void feed.loadMore()}>
              {t('news.loadMore')}
            </button>
          ) : (
            <span className="news-end">{t('news.endOfList')}</span>
          )}
        </div>
      </>
    );
  }

  return (
    <SidebarFrame user={user}>
      <div id="news-page-root" className="news-page" ref={rootRef} data-testid="news-page">
        <h2 className="news-title">{t('news.title')}</h2>
        <p className="news-subtitle">{t('news.latestArticles')}</p>
        {body}
      </div>
    </SidebarFrame>
  );
}
