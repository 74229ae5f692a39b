// Links and window.open calls that leave the application open in the desktop browser instead.
import { openExternalLink } from './openExternalLink';
import { OUTSIDE_HTML_ATTRIBUTE, XLINK, outsideLinkUrl } from './outsideHtml';

const LOCAL_HOSTS = new Set(['localhost', '127.0.0.1']);
const RECENT_MS = 1000;

export function isExternalHttpUrl(text: string): boolean {
  return /^https?:\/\//i.test(String(text ?? '').trim());
}

export function isInternalUrl(text: string, base: string = window.location.href): boolean {
  const trimmed = String(text ?? '').trim();
  if (!trimmed || /^(#|\/|\?|\.\/|\.\.\/)/.test(trimmed) || !isExternalHttpUrl(trimmed)) return true;
  try {
    const url = new URL(trimmed, base);
    const host = url.hostname.toLowerCase();
    return url.origin === new URL(base).origin || LOCAL_HOSTS.has(host) || host.endsWith('.localhost');
  } catch {
    return true;
  }
}

function isOutgoing(text: string | null | undefined): text is string {
  return typeof text === 'string' && isExternalHttpUrl(text) && !isInternalUrl(text);
}

export function linkTarget(event: Event): string | undefined {
  const start = event.target;
  if (!(start instanceof Element)) return undefined;
  const link = start.closest('a[href], area[href]');
  if (!link) return undefined;
  const attribute = link.getAttribute('href')?.trim();
  if (isOutgoing(attribute)) return attribute;
  const resolved = (link as HTMLAnchorElement | HTMLAreaElement).href;
  return isOutgoing(resolved) ? resolved : undefined;
}


// A click on a link (of any namespace: HTML, SVG, image-map areas) inside outside HTML: the
// address it may open, or null when it opens nothing. Undefined when the click is not such a link.
export function outsideLinkActivation(event: Event): string | null | undefined {
  const start = event.target;
  if (!(start instanceof Element) || !start.closest(`[${OUTSIDE_HTML_ATTRIBUTE}]`)) return undefined;
  const link = start.closest('a, area');
  if (!link) return undefined;
  return outsideLinkUrl(link.getAttribute('href') ?? link.getAttributeNS(XLINK, 'href'));
}

export function openExternally(url: string, open: (u: string) => unknown = openExternalLink): boolean {
  if (!isOutgoing(url)) return false;
  void open(url);
  return true;
}

export interface ExternalWindowStandIn {
  closed: boolean;
  opener: Window;
  location: { href: string; assign(u: string): void; replace(u: string): void; toString(): string };
  document: { location: ExternalWindowStandIn['location'] };
  close(): void;
  focus(): void;
  blur(): void;
  postMessage(): void;
  toString(): string;
}

// Stands in for a window opened empty, so code that sets its location later still reaches the browser.
export function createExternalWindowStandIn(win: Window, open: (u: string) => unknown): ExternalWindowStandIn {
  let address = 'about:blank';
  const go = (u: string) => {
    address = String(u ?? '').trim();
    openExternally(address, open);
  };
  const location = {
    get href() {
      return address;
    },
    set href(u: string) {
      go(u);
    },
    assign: go,
    replace: go,
    toString: () => address,
  };
  const standIn: ExternalWindowStandIn = {
    closed: false,
    opener: win,
    location,
    document: { location },
    close() {
      standIn.closed = true;
    },
    focus() {},
    blur() {},
    postMessage() {},
    toString: () => address,
  };
  return standIn;
}

interface GuardedWindow extends Window {
  __kestrovaExternalLinkGuard?: boolean;
}

export function installExternalLinkGuard(
  win: GuardedWindow = window,
  options: { now?: () => number; open?: (u: string) => unknown } = {},
): void {
  if (win.__kestrovaExternalLinkGuard) return;
  win.__kestrovaExternalLinkGuard = true;
  const now = options.now ?? (() => performance.now());
  const open = options.open ?? openExternalLink;
  let lastActivity: number | undefined;
  const record = () => {
    lastActivity = now();
  };
  const recent = () => lastActivity !== undefined && now() - lastActivity < RECENT_MS;

  const onClick = (event: Event) => {
    record();
    const outside = outsideLinkActivation(event);
    if (outside !== undefined) {
      event.preventDefault();
      event.stopPropagation();
      if (outside) openExternally(outside, open);
      return;
    }
    const target = linkTarget(event);
    if (!target) return;
    event.preventDefault();
    event.stopPropagation();
    openExternally(target, open);
  };
  win.document.addEventListener('click', onClick, true);
  win.document.addEventListener('auxclick', onClick, true);
  win.document.addEventListener('pointerdown', record, true);
  // A form submitted natively would replace the page; the application's own forms are handled in script.
  win.document.addEventListener('submit', (event) => event.preventDefault(), true);

  const replaced = win.open.bind(win);
  win.open = ((url?: string | URL | null, target?: string, features?: string) => {
    const text = url === null || url === undefined ? '' : String(url).trim();
    if (isExternalHttpUrl(text)) {
      if (isInternalUrl(text)) {
        try {
          return replaced(url ?? undefined, target, features);
        } catch {
          return null;
        }
      }
      if (recent()) openExternally(text, open);
      return null;
    }
    if (text === '' || text === 'about:blank') {
      record();
      return createExternalWindowStandIn(win, open) as unknown as Window;
    }
    try {
      return replaced(url ?? undefined, target, features);
    } catch {
      return createExternalWindowStandIn(win, open) as unknown as Window;
    }
  }) as typeof win.open;
}
