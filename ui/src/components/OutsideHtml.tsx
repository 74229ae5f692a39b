import { useMemo } from 'react';
import { OUTSIDE_HTML_ATTRIBUTE, sanitizeOutsideHtml } from '../shell/outsideHtml';

// Shows HTML from outside the application; the marker tells the link guard that no activation
// inside it may move the window.
export function OutsideHtml({ html, className }: { html: unknown; className?: string }) {
  const clean = useMemo(() => sanitizeOutsideHtml(html), [html]);
  return <div className={className} {...{ [OUTSIDE_HTML_ATTRIBUTE]: '' }} dangerouslySetInnerHTML={{ __html: clean }} />;
}
