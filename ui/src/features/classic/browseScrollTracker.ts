// Scroll rules of the classic Browse tab, on the element that really scrolls (an ancestor of the
// tab): the position kept for the next visit, back to the top after a new search, and the next
// page asked for once the end of the list comes within 1,000 px of the visible area.
export const NEXT_PAGE_WITHIN_PX = 1000;

export function endIsNear(area: HTMLElement, end: HTMLElement | null, within = NEXT_PAGE_WITHIN_PX): boolean {
  if (!end) return false;
  return end.getBoundingClientRect().top - area.getBoundingClientRect().bottom <= within;
}

export interface BrowseScrollOptions {
  end: () => HTMLElement | null;
  infinite: () => boolean;
  onNearEnd: () => void;
  onScroll?: (top: number) => void;
}

export class BrowseScrollTracker {
  // Read on leaving, when the area may already be detached and answer 0.
  lastTop = 0;

  constructor(
    private readonly area: HTMLElement,
    private readonly options: BrowseScrollOptions,
  ) {
    this.lastTop = area.scrollTop;
  }

  private readonly onScroll = () => {
    this.lastTop = this.area.scrollTop;
    this.options.onScroll?.(this.lastTop);
    this.check();
  };

  attach(): () => void {
    const target: HTMLElement | Window = this.area === document.scrollingElement ? window : this.area;
    target.addEventListener('scroll', this.onScroll, { passive: true });
    return () => target.removeEventListener('scroll', this.onScroll);
  }

  // Also called after the list changed: a list that still ends near the bottom asks for more.
  check(): void {
    if (this.options.infinite() && endIsNear(this.area, this.options.end())) this.options.onNearEnd();
  }

  toTop(): void {
    this.area.scrollTop = 0;
    this.lastTop = 0;
  }
}
