// HTML from outside the application (addon descriptions and changelogs, client-mod descriptions,
// news, release notes) passes through this one sanitiser. What survives cannot move the window:
// no forms or other navigating elements, and a link keeps its address only when that is an http(s)
// page on another machine, which the external-link guard hands to the desktop's browser.
import DOMPurify from 'dompurify';

// Marks the element that holds rendered outside HTML; the link guard treats clicks inside it strictly.
export const OUTSIDE_HTML_ATTRIBUTE = 'data-outside-html';

export const XLINK = 'http://www.w3.org/1999/xlink';

const FORBID_TAGS = [
  'form', 'input', 'button', 'select', 'option', 'optgroup', 'textarea', 'datalist', 'fieldset', 'output',
  'style', 'link', 'meta', 'base', 'iframe', 'frame', 'frameset', 'object', 'embed', 'portal', 'template',
];
const FORBID_ATTR = ['action', 'formaction', 'method', 'target', 'ping'];

function isLoopbackHost(host: string): boolean {
  const h = host.toLowerCase().replace(/\.$/, '');
  return h === 'localhost' || h.endsWith('.localhost') || /^127\./.test(h) || h === '0.0.0.0' || h === '[::1]' || h === '[::]';
}

// The address a link in outside HTML may lead to, or null when it must lead nowhere. A
// protocol-relative address ("//host/…") is read as https rather than as the app's own scheme.
export function outsideLinkUrl(href: unknown): string | null {
  if (typeof href !== 'string') return null;
  let text = href.trim();
  if (text.startsWith('//')) text = `https:${text}`;
  if (!/^https?:\/\//i.test(text)) return null;
  try {
    const url = new URL(text);
    if ((url.protocol !== 'http:' && url.protocol !== 'https:') || !url.hostname || isLoopbackHost(url.hostname)) return null;
    return url.href;
  } catch {
    return null;
  }
}

let purifier: ReturnType<typeof DOMPurify> | undefined;

// An instance of its own, so the link hook never reaches other users of the library.
function outsidePurifier(): ReturnType<typeof DOMPurify> {
  if (purifier) return purifier;
  const instance = DOMPurify(window);
  instance.addHook('afterSanitizeAttributes', (node) => {
    if (!(node instanceof Element)) return;
    for (const [ns, name] of [[null, 'href'], [XLINK, 'href']] as const) {
      if (!node.hasAttributeNS(ns, name)) continue;
      const url = outsideLinkUrl(node.getAttributeNS(ns, name));
      if (url && ns === null) node.setAttribute('href', url);
      else node.removeAttributeNS(ns, name);
    }
  });
  purifier = instance;
  return instance;
}

export function sanitizeOutsideHtml(html: unknown): string {
  if (typeof html !== 'string' || html === '') return '';
  return outsidePurifier().sanitize(html, { USE_PROFILES: { html: true }, FORBID_TAGS, FORBID_ATTR });
}

// The text of outside HTML with its markup gone (titles, excerpts).
export function outsideHtmlText(html: unknown): string {
  const clean = sanitizeOutsideHtml(typeof html === 'string' ? html : html === undefined || html === null ? '' : String(html));
  const doc = document.implementation.createHTMLDocument('');
  doc.body.innerHTML = clean;
  return doc.body.textContent ?? '';
}

function decodeEntities(text: string): string {
  const doc = document.implementation.createHTMLDocument('');
  const area = doc.createElement('textarea');
  area.innerHTML = text;
  return area.value;
}

// Outside HTML as one line of plain text (news titles and excerpts, changelog entries).
export function htmlToPlainText(html: unknown): string {
  if (html === undefined || html === null) return '';
  const text = outsideHtmlText(html).replace(/\s+/g, ' ').trim();
  return text.includes('&') ? decodeEntities(text) : text;
}
