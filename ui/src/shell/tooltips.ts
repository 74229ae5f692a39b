// Tooltips of elements with a title attribute, drawn by the page itself. The web view's own tooltips
// (which the window turns off) stay on the screen after their element is gone and float above the
// page's dialogs; these follow the element: they go when it is removed, pressed, scrolled away or
// covered by a dialog.

export const TOOLTIP_DELAY_MS = 500;
const GAP = 6;
const MARGIN = 4;

type Timers = {
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (id: unknown) => void;
};

export class TooltipLayer {
  private anchor: Element | null = null;
  private timer: unknown = null;
  private bubble: HTMLDivElement | null = null;
  private readonly observer: MutationObserver;

  constructor(
    private readonly doc: Document,
    private readonly timers: Timers = {
      setTimeout: (fn, ms) => window.setTimeout(fn, ms),
      clearTimeout: (id) => window.clearTimeout(id as number),
    },
  ) {
    this.observer = new MutationObserver(() => this.recheck());
  }

  // The element whose tooltip is pending or shown.
  get current(): Element | null {
    return this.anchor;
  }

  hoverStarted(target: EventTarget | null) {
    const anchor = target instanceof Element ? target.closest('[title]') : null;
    if (anchor === this.anchor) return;
    this.hide();
    if (!anchor || !titleOf(anchor)) return;
    this.anchor = anchor;
    this.timer = this.timers.setTimeout(() => this.show(), TOOLTIP_DELAY_MS);
    this.observer.observe(this.doc.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['title', 'disabled'] });
  }

  hoverEnded(target: EventTarget | null, next: EventTarget | null) {
    if (!this.anchor || !(target instanceof Node) || !this.anchor.contains(target)) return;
    if (next instanceof Node && this.anchor.contains(next)) return;
    this.hide();
  }

  hide() {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.anchor = null;
    this.observer.disconnect();
    this.bubble?.remove();
    this.bubble = null;
  }

  private covered(anchor: Element): boolean {
    const dialogs = [...this.doc.querySelectorAll('[aria-modal="true"]')];
    const top = dialogs[dialogs.length - 1];
    return !!top && !top.contains(anchor);
  }

  // The anchor's text while it may still show a tooltip; otherwise the tooltip goes.
  private shownText(): string | null {
    const anchor = this.anchor;
    if (!anchor) return null;
    const text = titleOf(anchor);
    if (!anchor.isConnected || !text || this.covered(anchor)) {
      this.hide();
      return null;
    }
    return text;
  }

  private recheck() {
    const text = this.shownText();
    if (!text) return;
    if (this.bubble && this.bubble.textContent !== text) {
      this.bubble.textContent = text;
      this.place();
    }
  }

  private show() {
    this.timer = null;
    const text = this.shownText();
    if (!text) return;
    const bubble = this.doc.createElement('div');
    bubble.className = 'app-tooltip';
    bubble.setAttribute('role', 'tooltip');
    bubble.textContent = text;
    this.doc.body.appendChild(bubble);
    this.bubble = bubble;
    this.place();
  }

  // Below the element, centred; above it when there is no room below; always inside the window.
  private place() {
    const { anchor, bubble } = this;
    if (!anchor || !bubble) return;
    const view = this.doc.documentElement;
    const box = anchor.getBoundingClientRect();
    const size = bubble.getBoundingClientRect();
    let top = box.bottom + GAP;
    if (top + size.height > view.clientHeight - MARGIN) top = box.top - GAP - size.height;
    const left = box.left + box.width / 2 - size.width / 2;
    bubble.style.left = `${Math.round(clamp(left, MARGIN, view.clientWidth - size.width - MARGIN))}px`;
    bubble.style.top = `${Math.round(Math.max(MARGIN, top))}px`;
  }
}

function titleOf(element: Element): string {
  return element.getAttribute('title')?.trim() ?? '';
}

function clamp(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(value, Math.max(low, high)));
}

export function installTooltips(doc: Document = document): TooltipLayer {
  const layer = new TooltipLayer(doc);
  doc.addEventListener('pointerover', (e) => layer.hoverStarted(e.target), true);
  doc.addEventListener('pointerout', (e) => layer.hoverEnded(e.target, e.relatedTarget), true);
  for (const type of ['pointerdown', 'keydown', 'wheel', 'scroll']) doc.addEventListener(type, () => layer.hide(), true);
  doc.defaultView?.addEventListener('blur', () => layer.hide());
  return layer;
}
