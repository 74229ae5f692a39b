import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { wireTitleBar, type WindowOps } from './titleBar';

function pageDocument(): Document {
  const html = readFileSync(join(__dirname, '../../index.html'), 'utf8');
  return new DOMParser().parseFromString(html, 'text/html');
}

function fakeOps(maximized = false) {
  let resized: () => void = () => undefined;
  let state = maximized;
  const ops = {
    minimize: vi.fn(async () => undefined),
    toggleMaximize: vi.fn(async () => {
      state = !state;
    }),
    close: vi.fn(async () => undefined),
    isMaximized: vi.fn(async () => state),
    startDragging: vi.fn(async () => undefined),
    startResizeDragging: vi.fn(async (_direction: string) => undefined),
    onResized: vi.fn(async (h: () => void) => {
      resized = h;
      return () => undefined;
    }),
  };
  return { ops: ops as unknown as WindowOps & typeof ops, fireResize: () => resized(), setState: (v: boolean) => (state = v) };
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const nav = () => ({ reload: vi.fn(), back: vi.fn(), forward: vi.fn() });

let doc: Document;
beforeEach(() => {
  doc = pageDocument();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

describe('page structure', () => {
  it('has the title bar, loading screen, root and eight resize handles in order', () => {
    const ids = [...doc.body.children].map((e) => e.id || e.className);
    expect(ids.slice(0, 3)).toEqual(['custom-title-bar', 'loading-screen', 'root']);
    expect([...doc.querySelectorAll('.window-resize-handle')].map((h) => h.getAttribute('data-resize-dir'))).toEqual([
      'n', 's', 'e', 'w', 'ne', 'nw', 'se', 'sw',
    ]);
    expect(doc.querySelector('.custom-title-bar')!.hasAttribute('data-kestrova-drag-region')).toBe(true);
    expect(doc.querySelectorAll('script:not([src])')).toHaveLength(1);
    // The bar carries the logo, the name and the buttons only.
    expect([...doc.querySelector('.left-controls')!.children].map((e) => e.id || e.className)).toEqual(['app-logo', 'app-name', 'back-button', 'forward-button']);
    const fontLinks = [...doc.head.querySelectorAll('link')].map((l) => `${l.rel} ${l.getAttribute('href')}`);
    expect(fontLinks.slice(1, 3)).toEqual(['preconnect https://fonts.googleapis.com', 'preconnect https://fonts.gstatic.com']);
    expect(fontLinks[3]).toMatch(/^stylesheet https:\/\/fonts\.googleapis\.com\/css2\?family=Google\+Sans:ital,opsz,wght@0,17\.\.18,400\.\.700;1,17\.\.18,400\.\.700&display=swap$/);
  });
});

describe('title bar wiring', () => {
  it.each<[string, keyof ReturnType<typeof fakeOps>['ops'] | 'reload' | 'back' | 'forward']>([
    ['minimize-button', 'minimize'],
    ['maximize-button', 'toggleMaximize'],
    ['close-button', 'close'],
    ['refresh-button', 'reload'],
    ['back-button', 'back'],
    ['forward-button', 'forward'],
  ])('%s calls %s', async (id, action) => {
    const { ops } = fakeOps();
    const n = nav();
    await wireTitleBar(doc, ops, n);
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    doc.getElementById(id)!.dispatchEvent(click);
    await flush();
    const all = { ...ops, ...n } as Record<string, ReturnType<typeof vi.fn>>;
    expect(all[action]).toHaveBeenCalledOnce();
    expect(click.defaultPrevented).toBe(true);
  });

  it('reloads only once the AddOns work under way has ended', async () => {
    const { AddonInstallQueue } = await import('../engine/install-queue/AddonInstallQueue');
    const queue = new AddonInstallQueue({ dispatchSettled: () => undefined });
    let finishUpdate!: () => void;
    const update = queue.runExclusive(() => new Promise<void>((resolve) => (finishUpdate = resolve)));
    const n = nav();
    await wireTitleBar(doc, fakeOps().ops, n, (action) => queue.runExclusive(action));
    doc.getElementById('refresh-button')!.click();
    const queuedAfter = vi.fn();
    void queue.runExclusive(queuedAfter);
    await flush();
    expect(n.reload).not.toHaveBeenCalled();
    finishUpdate();
    await update;
    await flush();
    expect(n.reload).toHaveBeenCalledOnce();
    // The page goes before work queued after the reload starts.
    expect(n.reload.mock.invocationCallOrder[0]).toBeLessThan(queuedAfter.mock.invocationCallOrder[0] ?? Infinity);
  });

  it('follows the window state on the maximize button', async () => {
    const { ops, fireResize, setState } = fakeOps(false);
    await wireTitleBar(doc, ops, nav());
    const button = doc.getElementById('maximize-button')!;
    expect(button.getAttribute('data-tooltip')).toBe('Expand');
    button.click();
    await flush();
    expect(button.querySelector('i')!.className).toContain('bi-window-stack');
    expect(button.getAttribute('data-tooltip')).toBe('Restore');
    setState(false);
    fireResize();
    await flush();
    expect(button.querySelector('i')!.className).toContain('bi-square');
    expect(button.querySelector('i')!.className).not.toContain('bi-window-stack');
  });

  it('logs a failing window command', async () => {
    const { ops } = fakeOps();
    ops.minimize.mockRejectedValueOnce('denied');
    await wireTitleBar(doc, ops, nav());
    doc.getElementById('minimize-button')!.click();
    await flush();
    expect(console.error).toHaveBeenCalledWith('[TitleBar] minimize failed:', 'denied');
  });

  it('starts a resize drag in the handle direction on a primary press only', async () => {
    const { ops } = fakeOps();
    await wireTitleBar(doc, ops, nav());
    const handles = [...doc.querySelectorAll<HTMLElement>('.window-resize-handle')];
    for (const h of handles) h.dispatchEvent(new MouseEvent('mousedown', { button: 0, bubbles: true, cancelable: true }));
    handles[0]!.dispatchEvent(new MouseEvent('mousedown', { button: 2, bubbles: true, cancelable: true }));
    expect(ops.startResizeDragging.mock.calls.map((c) => c[0])).toEqual([
      'North', 'South', 'East', 'West', 'NorthEast', 'NorthWest', 'SouthEast', 'SouthWest',
    ]);
  });
});
