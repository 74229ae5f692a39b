import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installTooltips, TOOLTIP_DELAY_MS, type TooltipLayer } from './tooltips';

const tooltip = (doc: Document) => doc.querySelector('[role="tooltip"]');
const settle = () => Promise.resolve();

function hover(target: Element) {
  target.dispatchEvent(new Event('pointerover', { bubbles: true }));
}

describe('page tooltips', () => {
  let doc: Document;
  let layer: TooltipLayer;
  let button: HTMLButtonElement;

  beforeEach(() => {
    vi.useFakeTimers();
    doc = document.implementation.createHTMLDocument('');
    doc.body.innerHTML = '<div id="row"><button title="Delete"><i id="icon"></i></button></div><p id="other">x</p>';
    button = doc.querySelector('button')!;
    layer = installTooltips(doc);
  });

  afterEach(() => {
    layer.hide();
    vi.useRealTimers();
  });

  it('shows the title after the hover delay, also when the pointer enters through a child', () => {
    hover(doc.getElementById('icon')!);
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS - 1);
    expect(tooltip(doc)).toBeNull();
    vi.advanceTimersByTime(1);
    expect(tooltip(doc)?.textContent).toBe('Delete');
    expect(button.getAttribute('title')).toBe('Delete');
  });

  it.each<[string, (d: Document) => void]>([
    ['the element is removed', (d) => d.getElementById('row')!.remove()],
    ['its title is cleared', (d) => d.querySelector('button')!.removeAttribute('title')],
    ['a dialog opens over it', (d) => d.body.insertAdjacentHTML('beforeend', '<div aria-modal="true"><button>OK</button></div>')],
  ])('goes when %s', async (_name, change) => {
    hover(button);
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS);
    expect(tooltip(doc)).not.toBeNull();
    change(doc);
    await settle();
    expect(tooltip(doc)).toBeNull();
    expect(layer.current).toBeNull();
  });

  it('never appears when the element goes before the delay ends', () => {
    hover(button);
    doc.getElementById('row')!.remove();
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS);
    expect(tooltip(doc)).toBeNull();
  });

  it.each(['pointerdown', 'keydown', 'wheel', 'scroll'])('goes on %s', (type) => {
    hover(button);
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS);
    doc.body.dispatchEvent(new Event(type, { bubbles: true }));
    expect(tooltip(doc)).toBeNull();
  });

  it('stays while the pointer moves onto a child and goes when it leaves the element', () => {
    hover(button);
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS);
    const icon = doc.getElementById('icon')!;
    button.dispatchEvent(new MouseEvent('pointerout', { bubbles: true, relatedTarget: icon }));
    expect(tooltip(doc)).not.toBeNull();
    icon.dispatchEvent(new MouseEvent('pointerout', { bubbles: true, relatedTarget: doc.getElementById('other') }));
    expect(tooltip(doc)).toBeNull();
  });

  it('follows a changed title and shows one tooltip at a time', async () => {
    doc.body.insertAdjacentHTML('beforeend', '<span id="second" title="Pinned">p</span>');
    hover(button);
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS);
    button.setAttribute('title', 'Remove');
    await settle();
    expect(tooltip(doc)?.textContent).toBe('Remove');
    hover(doc.getElementById('second')!);
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS);
    expect([...doc.querySelectorAll('[role="tooltip"]')].map((e) => e.textContent)).toEqual(['Pinned']);
  });

  it('shows for an element inside the open dialog', () => {
    doc.body.insertAdjacentHTML('beforeend', '<div aria-modal="true"><button id="inside" title="Close">x</button></div>');
    hover(doc.getElementById('inside')!);
    vi.advanceTimersByTime(TOOLTIP_DELAY_MS);
    expect(tooltip(doc)?.textContent).toBe('Close');
  });
});
