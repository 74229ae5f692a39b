import { KeyGuard } from './keyGuard';
import { nextTabStop } from './tabStops';

// The dialogs and menus open on the page, in the order they opened. Escape belongs to the topmost
// one alone: it closes that one unless it is busy, and never reaches the ones below; Tab goes round
// inside the topmost dialog. One keyboard listener serves them all, so a dialog cannot forget its own.

export interface Layer {
  close: () => void;
  // While true, Escape does nothing (the layer's close button is refused too).
  busy?: () => boolean;
  // A dialog's box: while it is the topmost layer, Tab and Shift+Tab stay inside it. Menus have none.
  box?: () => HTMLElement | null;
}

// Shift+Tab reaches the page from X without a key name ("Unidentified"), with the Tab key's code only.
const isTab = (event: KeyboardEvent) => event.key === 'Tab' || event.code === 'Tab';

export class LayerStack {
  private readonly layers: Layer[] = [];

  // Puts `layer` on top; the answer takes it off again wherever it is by then.
  open(layer: Layer): () => void {
    this.layers.push(layer);
    return () => {
      const at = this.layers.indexOf(layer);
      if (at >= 0) this.layers.splice(at, 1);
    };
  }

  get size(): number {
    return this.layers.length;
  }

  isTop(layer: Layer): boolean {
    return this.layers[this.layers.length - 1] === layer;
  }

  // Answers whether a layer took the key.
  escape(): boolean {
    const top = this.layers[this.layers.length - 1];
    if (!top) return false;
    if (!top.busy?.()) top.close();
    return true;
  }

  // The box Tab must stay in: the topmost layer's, when it is a dialog.
  trap(): HTMLElement | null {
    return this.layers[this.layers.length - 1]?.box?.() ?? null;
  }

  // A key event from the window: Escape goes to the topmost layer, Tab moves round its box. A control
  // that handles Escape itself (an open select list) stops the event before it gets here.
  handleKey = (event: KeyboardEvent): void => {
    if (event.isComposing) return;
    if (event.key === 'Escape') {
      if (this.escape()) event.preventDefault();
      return;
    }
    // A control that moved the focus itself on Tab (an open select list choosing) keeps it.
    if (!isTab(event) || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
    const box = this.trap();
    if (!box) return;
    event.preventDefault();
    focusElement(nextTabStop(box, document.activeElement, event.shiftKey));
  };
}

export const layerStack = new LayerStack();

// A layer that closes (or opens) on a key's press moves the focus while that key is still down.
export const keyGuard = new KeyGuard();

let listening = false;
let lastFocused: Element | null = null;
const noteFocus = (event: FocusEvent) => {
  if (event.target instanceof Element) lastFocused = event.target;
};

// The page's one key listener, its focus note and the key guard, bound the first time a layer opens.
export function openLayer(layer: Layer): () => void {
  if (!listening && typeof window !== 'undefined') {
    window.addEventListener('keydown', layerStack.handleKey);
    document.addEventListener('focusin', noteFocus, true);
    keyGuard.listen(window);
    listening = true;
  }
  return layerStack.open(layer);
}

// What opened a layer: the focused element, or, when the focus was lost on the way (a menu that
// closed before its dialog loaded or opened), the element that had it last.
export function openerOfLayer(): Element | null {
  const now = typeof document === 'undefined' ? null : document.activeElement;
  if (now && now !== document.body) return now;
  return lastFocused?.isConnected ? lastFocused : now;
}

const FIELDS = [
  'input:not([type=hidden]):not([disabled]):not([readonly])',
  'select:not([disabled])',
  'textarea:not([disabled]):not([readonly])',
].join(', ');

const shown = (el: Element) => !el.closest('[hidden], [aria-hidden="true"]');

// Where the keyboard goes when a dialog opens: what the dialog marks with data-autofocus, else its
// first field, else its main button (the footer's primary button, else its last one), else the
// dialog itself. A destructive (danger) button is never where it starts, since a held Enter would
// confirm at once: a confirmation starts on its safe choice, the footer's other button or the close button.
export function initialFocusOf(dialog: HTMLElement): HTMLElement {
  const marked = dialog.querySelector<HTMLElement>('[data-autofocus]');
  if (marked) return marked;
  const field = [...dialog.querySelectorAll<HTMLElement>(FIELDS)].find(shown);
  if (field) return field;
  const footer = [...dialog.querySelectorAll<HTMLButtonElement>('.modal-footer button:not([disabled])')].filter(shown);
  const primary = footer.find((b) => b.classList.contains('btn-primary'));
  if (primary) return primary;
  const safe = footer.filter((b) => !b.classList.contains('btn-danger'));
  if (safe.length < footer.length) return safe[safe.length - 1] ?? dialog.querySelector<HTMLElement>('.btn-close:not([disabled])') ?? dialog;
  return footer[footer.length - 1] ?? dialog;
}

// Gives the focus to `el`; an element that cannot take it (a plain box) is made focusable by script
// only, so Tab still starts from there.
export function focusElement(el: HTMLElement): void {
  if (el.tabIndex < 0 && !el.hasAttribute('tabindex')) el.setAttribute('tabindex', '-1');
  el.focus({ preventScroll: true });
}

// A dialog just put on the page takes the focus; the key press that opened it stays outside.
export function focusIntoLayer(box: HTMLElement): void {
  keyGuard.handOver();
  focusElement(initialFocusOf(box));
}

// After a layer closed: the focus goes back to `opener` when it is still on the page and the focus
// was inside the layer or nowhere (a click elsewhere keeps what it chose).
export function returnFocus(opener: Element | null, layer: Element | null): void {
  if (!(opener instanceof HTMLElement) || !opener.isConnected) return;
  const now = document.activeElement;
  const lost = !now || now === document.body || !now.isConnected || (layer !== null && layer.contains(now));
  if (!lost) return;
  // The key that closed the layer is still down: its keypress and keyup must not reach the opener.
  keyGuard.handOver();
  opener.focus({ preventScroll: true });
}
