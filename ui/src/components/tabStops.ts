// The order Tab walks inside a dialog, and where it goes next: round from the last stop to the
// first (and back with Shift), so the keyboard never leaves for the page behind the backdrop.

const CANDIDATES = [
  'a[href]',
  'button',
  'input:not([type=hidden])',
  'select',
  'textarea',
  'iframe',
  'summary',
  '[tabindex]',
  '[contenteditable=""]',
  '[contenteditable="true"]',
].join(', ');

const disabled = (el: HTMLElement) => (el as HTMLButtonElement).disabled === true || !!el.closest('fieldset:disabled, [inert]');
const hidden = (el: HTMLElement) =>
  !!el.closest('[hidden], [aria-hidden="true"]') || el.getClientRects().length === 0 || getComputedStyle(el).visibility === 'hidden';

// The elements Tab stops at inside `box`, in document order. Of a group of radio buttons only the
// checked one (else the first) is a stop, as the browser does.
export function tabStops(box: HTMLElement): HTMLElement[] {
  const groups = new Set<string>();
  return [...box.querySelectorAll<HTMLElement>(CANDIDATES)].filter((el) => {
    if (el.tabIndex < 0 || disabled(el) || hidden(el)) return false;
    if (!(el instanceof HTMLInputElement) || el.type !== 'radio' || !el.name) return true;
    if (groups.has(el.name)) return false;
    const group = [...box.querySelectorAll<HTMLInputElement>('input[type=radio]')].filter((r) => r.name === el.name && r.tabIndex >= 0 && !disabled(r));
    const stop = group.find((r) => r.checked) ?? group[0];
    if (stop !== el) return false;
    groups.add(el.name);
    return true;
  });
}

// Where Tab (or Shift+Tab with `backwards`) goes from `from` inside `box`: the next stop in document
// order, wrapping round; from outside the box, its first (last) stop; the box itself when it has none.
export function nextTabStop(box: HTMLElement, from: Element | null, backwards: boolean): HTMLElement {
  const stops = backwards ? tabStops(box).reverse() : tabStops(box);
  const [edge] = stops;
  if (!edge) return box;
  if (!from || from === box || !box.contains(from)) return edge;
  const at = stops.indexOf(from as HTMLElement);
  if (at >= 0) return stops[(at + 1) % stops.length] ?? edge;
  // From an element that is no stop (a row clicked, a control gone hidden): the nearest stop on that side.
  const side = backwards ? Node.DOCUMENT_POSITION_PRECEDING : Node.DOCUMENT_POSITION_FOLLOWING;
  return stops.find((el) => from.compareDocumentPosition(el) & side && !el.contains(from)) ?? edge;
}
