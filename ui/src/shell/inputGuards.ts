// No browser context menu and no developer-tool shortcuts in the application window.
export function isBlockedShortcut(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'shiftKey'>): boolean {
  if (e.key === 'F12') return true;
  return e.ctrlKey && e.shiftKey && ['i', 'j', 'c'].includes(e.key.toLowerCase());
}

export function installInputGuards(doc: Document = document): void {
  doc.addEventListener('contextmenu', (e) => e.preventDefault(), true);
  doc.addEventListener(
    'keydown',
    (e) => {
      if (!isBlockedShortcut(e)) return;
      e.preventDefault();
      e.stopPropagation();
    },
    true,
  );
}
