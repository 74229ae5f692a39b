import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { focusIntoLayer, openerOfLayer, openLayer, returnFocus } from './layerStack';

export interface LayerOptions {
  onClose: () => void;
  // While true, Escape is refused, as the close button is.
  busy?: boolean;
  // The layer's box: the focus moves into it on opening (dialogs) and comes back from it on closing.
  ref?: RefObject<HTMLElement>;
  // Dialogs take the focus when they open and keep Tab inside; menus leave it on what opened them.
  takeFocus?: boolean;
}

// Puts a dialog or menu on the page's layer stack while `active`: Escape closes it when it is the
// topmost, and the focus goes back to what opened it when it closes. Bound as the layer is put on
// the page (not after it paints), so an Escape pressed the moment it shows closes it.
export function useLayer(active: boolean, options: LayerOptions): void {
  const latest = useRef(options);
  latest.current = options;
  useLayoutEffect(() => {
    if (!active) return undefined;
    const takeFocus = !!latest.current.takeFocus;
    const close = openLayer({
      close: () => latest.current.onClose(),
      busy: () => !!latest.current.busy,
      box: takeFocus ? () => latest.current.ref?.current ?? null : undefined,
    });
    const opener = openerOfLayer();
    const box = latest.current.ref?.current ?? null;
    if (box && takeFocus) focusIntoLayer(box);
    return () => {
      close();
      returnFocus(opener, box);
    };
  }, [active]);
}

// A menu: a layer that a press anywhere outside it (or outside the button that opened it, which
// toggles it itself) also closes.
export function useMenuLayer(active: boolean, options: { onClose: () => void; ref: RefObject<HTMLElement>; anchor?: Element | null; ignoreRightPress?: boolean }): void {
  const latest = useRef(options);
  latest.current = options;
  useLayer(active, { onClose: () => latest.current.onClose(), ref: options.ref });
  useEffect(() => {
    if (!active) return undefined;
    const onPress = (e: PointerEvent | MouseEvent) => {
      const { ref, anchor, ignoreRightPress, onClose } = latest.current;
      const target = e.target instanceof Node ? e.target : null;
      if (ignoreRightPress && e.button === 2) return;
      if (target && (ref.current?.contains(target) || anchor?.contains(target))) return;
      onClose();
    };
    window.addEventListener('pointerdown', onPress, true);
    return () => window.removeEventListener('pointerdown', onPress, true);
  }, [active]);
}
