// Wires the static title bar and resize handles of index.html to the shell's window commands.
import { shellWindow, type ResizeDirection } from '../bridge/window';
import { runExclusive } from '../engine/install-queue/AddonInstallQueue';
import { initialLanguage, translate } from '../i18n/translate';

export const RESIZE_DIRECTIONS: Record<string, ResizeDirection> = {
  n: 'North',
  s: 'South',
  e: 'East',
  w: 'West',
  ne: 'NorthEast',
  nw: 'NorthWest',
  se: 'SouthEast',
  sw: 'SouthWest',
};

export type WindowOps = typeof shellWindow;

export async function refreshMaximizeButton(doc: Document = document, ops: WindowOps = shellWindow): Promise<void> {
  try {
    const maximized = await ops.isMaximized();
    const button = doc.getElementById('maximize-button');
    const icon = button?.querySelector('i');
    icon?.classList.toggle('bi-window-stack', maximized);
    icon?.classList.toggle('bi-square', !maximized);
    // The chosen language is the one the page keeps in its storage.
    button?.setAttribute('data-tooltip', maximized ? 'Restore' : translate(initialLanguage(), 'topbar.expand'));
  } catch {
    // The icon keeps its last state.
  }
}

function onButton(doc: Document, id: string, action: () => void): void {
  doc.getElementById(id)?.addEventListener('click', (e) => {
    e.preventDefault();
    e.stopPropagation();
    action();
  });
}

// Dragging the title bar and its double click are handled by the shell's own injected script
// on the drag-region marker, so the page only wires buttons and resize handles.
export async function wireTitleBar(
  doc: Document = document,
  ops: WindowOps = shellWindow,
  nav: { reload(): void; back(): void; forward(): void } = {
    reload: () => window.location.reload(),
    back: () => window.history.back(),
    forward: () => window.history.forward(),
  },
  // A reload waits its turn behind the AddOns work under way: an install, update or delete then
  // ends (or rolls back) before the page goes, and nothing queued after it starts.
  afterAddonsWork: (action: () => void) => Promise<unknown> = (action) => runExclusive(action),
): Promise<void> {
  onButton(doc, 'minimize-button', () => {
    ops.minimize().catch((e: unknown) => console.error('[TitleBar] minimize failed:', e));
  });
  onButton(doc, 'maximize-button', () => {
    ops
      .toggleMaximize()
      .then(() => refreshMaximizeButton(doc, ops))
      .catch((e: unknown) => console.error('[TitleBar] toggleMaximize failed:', e));
  });
  onButton(doc, 'close-button', () => {
    ops.close().catch((e: unknown) => console.error('[TitleBar] close failed:', e));
  });
  onButton(doc, 'refresh-button', () => {
    afterAddonsWork(() => nav.reload()).catch((e: unknown) => console.error('[TitleBar] reload failed:', e));
  });
  onButton(doc, 'back-button', () => nav.back());
  onButton(doc, 'forward-button', () => nav.forward());

  for (const handle of doc.querySelectorAll<HTMLElement>('.window-resize-handle')) {
    const direction = RESIZE_DIRECTIONS[handle.dataset.resizeDir ?? ''];
    if (!direction) continue;
    handle.addEventListener('mousedown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      e.stopPropagation();
      ops.startResizeDragging(direction).catch((err: unknown) => console.error('[TitleBar] startResizeDragging failed:', err));
    });
  }

  await refreshMaximizeButton(doc, ops);
  await ops.onResized(() => void refreshMaximizeButton(doc, ops));
}
