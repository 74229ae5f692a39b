// The rest of a key press whose first half moved the focus. A dialog that saves on Enter's keydown
// hands the focus back to its opener while Enter is still down; the keypress that follows would
// activate the opener (a button clicks on it) and open the dialog again. From the hand-over until the
// key is released, its keypress, keyup and auto-repeats are swallowed; a fresh press acts as usual.
export class KeyGuard {
  private readonly down = new Set<string>();
  private readonly swallowed = new Set<string>();

  // The focus is being moved by script: the keys down now belong to what had it before.
  handOver(): void {
    for (const key of this.down) this.swallowed.add(key);
  }

  // Binds the guard on `target` (the window) ahead of every other listener; the answer unbinds it.
  listen(target: Window): () => void {
    const bound: [string, (event: Event) => void][] = [
      ['keydown', (e) => this.keyDown(e as KeyboardEvent)],
      ['keypress', (e) => this.keyPress(e as KeyboardEvent)],
      ['keyup', (e) => this.keyUp(e as KeyboardEvent)],
      // Only the window's own blur, not a field's: a key released in another window never reaches this one.
      ['blur', (e) => !(e.target instanceof Node) && this.forget()],
    ];
    for (const [type, listener] of bound) target.addEventListener(type, listener, true);
    return () => {
      for (const [type, listener] of bound) target.removeEventListener(type, listener, true);
    };
  }

  private keyDown(event: KeyboardEvent): void {
    if (this.swallowed.has(event.key)) {
      if (event.repeat) return swallow(event);
      this.swallowed.delete(event.key);
    }
    this.down.add(event.key);
  }

  private keyPress(event: KeyboardEvent): void {
    if (this.swallowed.has(event.key)) swallow(event);
  }

  private keyUp(event: KeyboardEvent): void {
    this.down.delete(event.key);
    if (this.swallowed.delete(event.key)) swallow(event);
  }

  private forget(): void {
    this.down.clear();
    this.swallowed.clear();
  }
}

function swallow(event: Event): void {
  event.preventDefault();
  event.stopImmediatePropagation();
}
