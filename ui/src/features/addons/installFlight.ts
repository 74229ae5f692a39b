// The install click animation: a copy of the addon's thumbnail flies in an arc to the sidebar's
// Downloads entry, which then "catches" it.
export const FLIGHT_MS = 1150;
export const CATCH_MS = 520;
export const CATCH_CLASS = 'sidebar-downloads-catch';
const EASING = 'cubic-bezier(0.22, 0.61, 0.2, 1)';
const OFFSETS = [0, 0.28, 0.58, 1];
const SCALES = [1, 1.08, 0.78, 0.16];
const OPACITIES = [1, 1, 0.95, 0.2];
const TURNS = [0, 110, 250, 420];

interface Point {
  x: number;
  y: number;
}

export const flightSize = (width?: number, height?: number): number =>
  width && height ? Math.min(56, Math.max(28, Math.min(width, height))) : 48;

export const arcHeight = (dx: number): number => Math.min(140, Math.max(72, Math.abs(dx) * 0.22 + 56));

// Key frames of the copy's centre, moving from `from` to `to` over an arc above the straight line.
export function flightFrames(from: Point, to: Point): Keyframe[] {
  const dx = to.x - from.x;
  const dy = to.y - from.y;
  const lift = arcHeight(dx);
  const turn = dx < 0 ? -1 : 1;
  return OFFSETS.map((t, i) => {
    const x = dx * t;
    const y = dy * t - lift * 4 * t * (1 - t);
    return {
      offset: t,
      transform: `translate(${x}px, ${y}px) scale(${SCALES[i]}) rotate(${turn * TURNS[i]!}deg)`,
      opacity: OPACITIES[i],
    };
  });
}

// The Downloads entry of the sidebar, when it is shown.
export function downloadsEntry(doc: Document = document): HTMLElement | null {
  const entry = doc.querySelector('.sidenav-item .bi-download')?.closest<HTMLElement>('.sidenav-item') ?? null;
  return entry && entry.getClientRects().length > 0 ? entry : null;
}

function catchAt(target: HTMLElement) {
  target.classList.add(CATCH_CLASS);
  setTimeout(() => target.classList.remove(CATCH_CLASS), CATCH_MS);
}

// Two frames on: the install's first commands are on their way before the copy's first frame, the
// costly one where the window is not composited, is painted.
const afterNextFrame = (run: () => void): void => void requestAnimationFrame(() => requestAnimationFrame(run));

// `source` is the clicked card (its image flies) or null; `image` the addon's own picture. The
// places are measured at once, the copy takes off when `schedule` runs it.
export function flyToDownloads(source: Element | null, image: string, target: HTMLElement | null = downloadsEntry(), schedule: (run: () => void) => void = afterNextFrame): void {
  if (!target) return;
  const thumb = source?.querySelector('img') ?? null;
  const box = (thumb ?? source)?.getBoundingClientRect();
  const end = target.getBoundingClientRect();
  const copy = document.createElement('img');
  if (typeof copy.animate !== 'function' || !box) return catchAt(target);
  const size = flightSize(thumb ? box.width : undefined, thumb ? box.height : undefined);
  const from = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  const to = { x: end.left + end.width / 2, y: end.top + end.height / 2 };
  copy.src = thumb?.currentSrc || thumb?.src || image;
  copy.alt = '';
  copy.className = 'install-flight';
  Object.assign(copy.style, { position: 'fixed', left: `${from.x - size / 2}px`, top: `${from.y - size / 2}px`, width: `${size}px`, height: `${size}px`, pointerEvents: 'none', zIndex: '3000', objectFit: 'cover', borderRadius: '8px' });
  schedule(() => {
    document.body.append(copy);
    const flight = copy.animate(flightFrames(from, to), { duration: FLIGHT_MS, easing: EASING, fill: 'forwards' });
    flight.onfinish = () => {
      copy.remove();
      catchAt(target);
    };
    flight.oncancel = () => copy.remove();
  });
}
