import DOMPurify from 'dompurify';
import { useMemo } from 'react';

// Backend HTML (descriptions, changelogs) is sanitised before it is shown; its links leave through
// the page's external-link guard, which handles every click on an outgoing link.
export function sanitizeHtml(html: unknown): string {
  return DOMPurify.sanitize(typeof html === 'string' ? html : '', { USE_PROFILES: { html: true }, FORBID_TAGS: ['style', 'form', 'input'] });
}

export function SafeHtml({ html, className }: { html: unknown; className?: string }) {
  const clean = useMemo(() => sanitizeHtml(html), [html]);
  return <div className={className} dangerouslySetInnerHTML={{ __html: clean }} />;
}
