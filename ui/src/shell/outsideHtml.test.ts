import { describe, expect, it } from 'vitest';
import { outsideHtmlText, outsideLinkUrl, sanitizeOutsideHtml } from './outsideHtml';

const NAVIGATING = 'form, input, button, select, textarea, iframe, frame, object, embed, meta, base, link, style, svg, math';

function parse(html: string) {
  const doc = document.implementation.createHTMLDocument('');
  doc.body.innerHTML = sanitizeOutsideHtml(html);
  const addresses = [...doc.body.querySelectorAll('*')].flatMap((el) =>
    [...el.attributes].filter((a) => /href|action|src|ping|target|data$/i.test(a.name) && a.name !== 'src').map((a) => `${el.localName} ${a.name}=${a.value}`),
  );
  return { doc, addresses, navigating: doc.body.querySelectorAll(NAVIGATING).length };
}

describe('sanitising outside HTML', () => {
  it.each<[string, string, string[]]>([
    // case, html, the addresses that survive
    ['https link', '<a href="https://example.org/p?q=1">x</a>', ['a href=https://example.org/p?q=1']],
    ['http link to another machine', '<a href="http://example.org/">x</a>', ['a href=http://example.org/']],
    ['loopback', '<a href="http://127.0.0.1:8123/admin">x</a>', []],
    ['loopback by name, trailing dot, v6, decimal', '<a href="http://localhost./">a</a><a href="http://[::1]:1/">b</a><a href="http://2130706433/">c</a><a href="http://db.localhost/">d</a>', []],
    ['protocol-relative becomes https', '<a href="//evil.example/x">x</a>', ['a href=https://evil.example/x']],
    ['protocol-relative loopback', '<a href="//127.0.0.1:9/x">x</a>', []],
    ['route of the app', '<a href="#/settings">x</a>', []],
    ['relative page', '<a href="other.html">x</a><a href="/index.html">y</a>', []],
    ['script and data addresses', '<a href="javascript:alert(1)">x</a><a href="data:text/html,hi">y</a><a href="file:///etc/passwd">z</a>', []],
    ['target and ping go', '<a href="https://example.org/" target="_top" ping="http://127.0.0.1/p">x</a>', ['a href=https://example.org/']],
    ['GET form to loopback', '<form action="http://127.0.0.1:8080/do" method="get"><input name="a" value="1"><button>Send</button></form>', []],
    ['POST form to a site', '<form action="https://example.org/post" method="post"><input type="submit" value="Go"></form>', []],
    ['button with formaction', '<button formaction="http://127.0.0.1/">b</button>', []],
    ['SVG link', '<svg><a xlink:href="http://127.0.0.1/"><text>x</text></a></svg>', []],
    ['image map', '<img src="https://example.org/i.png" usemap="#m"><map name="m"><area shape="rect" coords="0,0,9,9" href="http://127.0.0.1/"><area shape="rect" coords="9,9,19,19" href="https://example.org/a"></map>', ['area href=https://example.org/a']],
    ['meta refresh, base, frames, objects', '<meta http-equiv="refresh" content="0;url=http://127.0.0.1/"><base href="http://127.0.0.1/"><iframe src="http://127.0.0.1/"></iframe><object data="http://127.0.0.1/"></object><embed src="http://127.0.0.1/">', []],
  ])('%s', (_case, html, expected) => {
    const { addresses, navigating } = parse(html);
    expect(addresses).toEqual(expected);
    expect(navigating).toBe(0);
  });

  it('keeps the text and plain markup of a description', () => {
    const { doc } = parse('<p>Keeps <b>quests</b> together.</p><form><button>Send</button></form><img src="https://example.org/i.png">');
    expect(doc.body.querySelector('b')?.textContent).toBe('quests');
    expect(doc.body.querySelector('img')?.getAttribute('src')).toBe('https://example.org/i.png');
    expect(doc.body.textContent).toContain('Send');
  });

  it('answers nothing for what is not text and reads text without markup', () => {
    expect(sanitizeOutsideHtml({ rendered: '<a href="x">' })).toBe('');
    expect(sanitizeOutsideHtml(undefined)).toBe('');
    expect(outsideHtmlText('<p>A &amp; <script>alert(1)</script>B</p>')).toBe('A & B');
    expect(outsideLinkUrl(' HTTPS://Example.org ')).toBe('https://example.org/');
  });
});
