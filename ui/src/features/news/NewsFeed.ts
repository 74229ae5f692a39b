// The news list's paging state: first page, appended pages without repeats, the stop after a
// failed load-more, and retry. Free of React; NewsPage renders it and drives loadMore on scroll.
import type { NewsItem } from './newsItems';
import type { NewsPageResult } from './newsLoader';

export interface NewsFeedState {
  items: NewsItem[];
  page: number;
  totalPages: number;
  loading: boolean;
  loadingMore: boolean;
  failed: boolean;
  loadMoreFailed: boolean;
}

export const INITIAL_FEED: NewsFeedState = {
  items: [],
  page: 0,
  totalPages: 0,
  loading: true,
  loadingMore: false,
  failed: false,
  loadMoreFailed: false,
};

export class NewsFeed {
  private state: NewsFeedState = INITIAL_FEED;
  private shownIds = new Set<number>();
  private readonly listeners = new Set<() => void>();
  private generation = 0;

  constructor(private readonly loadPage: (page: number) => Promise<NewsPageResult>) {}

  getSnapshot = (): NewsFeedState => this.state;
  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  hasMore(): boolean {
    return this.state.page > 0 && this.state.page < this.state.totalPages;
  }

  async loadFirst(): Promise<void> {
    const generation = ++this.generation;
    this.set({ ...INITIAL_FEED, loading: true });
    try {
      const result = await this.loadPage(1);
      if (generation !== this.generation) return;
      this.shownIds = new Set(result.items.map((i) => i.id));
      this.set({ items: result.items, page: result.page, totalPages: result.totalPages, loading: false });
    } catch (error) {
      if (generation !== this.generation) return;
      console.error('[news] Failed to load news:', error);
      this.shownIds = new Set();
      this.set({ items: [], loading: false, failed: true });
    }
  }

  async loadMore(): Promise<void> {
    const s = this.state;
    if (s.loading || s.loadingMore || s.loadMoreFailed || !this.hasMore()) return;
    const generation = this.generation;
    this.set({ loadingMore: true });
    try {
      const result = await this.loadPage(s.page + 1);
      if (generation !== this.generation) return;
      const fresh = result.items.filter((item) => !this.shownIds.has(item.id));
      for (const item of fresh) this.shownIds.add(item.id);
      this.set({
        items: [...this.state.items, ...fresh],
        page: result.page,
        totalPages: result.totalPages,
        loadingMore: false,
      });
    } catch (error) {
      if (generation !== this.generation) return;
      console.error('[news] Failed to load more news:', error);
      this.set({ loadingMore: false, loadMoreFailed: true });
    }
  }

  retry(): Promise<void> {
    return this.loadFirst();
  }

  // "Try again" after a failed load-more asks for the same next page, keeping what is shown.
  retryMore(): Promise<void> {
    if (!this.state.loadMoreFailed) return Promise.resolve();
    this.set({ loadMoreFailed: false });
    return this.loadMore();
  }

  private set(patch: Partial<NewsFeedState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }
}
