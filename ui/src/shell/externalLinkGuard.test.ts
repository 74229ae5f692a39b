import { afterEach, describe, expect, it, vi } from 'vitest';
import { createExternalWindowStandIn, installExternalLinkGuard, isExternalHttpUrl, isInternalUrl, linkTarget } from './externalLinkGuard';

const BASE = 'kestrova://app/index.html#/servers';

describe('link classification', () => {
  it.each<[string, boolean, boolean]>([
    // url, external http(s), internal
    ['https://example.org/a', true, false],
    ['  HTTP://Example.org ', true, false],
    ['#/news', false, true],
    ['/assets/x.png', false, true],
    ['?q=1', false, true],
    ['./x', false, true],
    ['../x', false, true],
    ['', false, true],
    ['mailto:a@b.c', false, true],
    ['http://localhost:1420/', true, true],
    ['https://127.0.0.1/x', true, true],
    ['https://tools.localhost/x', true, true],
    ['https://localhost.example.org/x', true, false],
  ])('%s', (url, external, internal) => {
    expect(isExternalHttpUrl(url)).toBe(external);
    expect(isInternalUrl(url, BASE)).toBe(internal);
  });
});

function clickOn(html: string, selector: string) {
  document.body.innerHTML = html;
  const target = document.querySelector(selector)!;
  const event = new MouseEvent('click', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'target', { value: target });
  return event;
}

describe('link target of a click', () => {
  it.each<[string, string, string | undefined]>([
    ['<a href="https://example.org/p"><span id="t">x</span></a>', '#t', 'https://example.org/p'],
    ['<a href="#/news" id="t">x</a>', '#t', undefined],
    ['<a href="http://localhost/x" id="t">x</a>', '#t', undefined],
    ['<span id="t">no link</span>', '#t', undefined],
  ])('%s', (html, selector, expected) => {
    expect(linkTarget(clickOn(html, selector))).toBe(expected);
  });
});

interface Fixture {
  win: Window & { __kestrovaExternalLinkGuard?: boolean };
  opened: string[];
  setNow(ms: number): void;
  replaced: ReturnType<typeof vi.fn>;
}

function guarded(): Fixture {
  let now = 0;
  const opened: string[] = [];
  const replaced = vi.fn(() => ({ real: true }) as unknown as Window);
  const win = { document: document.implementation.createHTMLDocument(''), open: replaced } as unknown as Fixture['win'];
  installExternalLinkGuard(win, { now: () => now, open: (u) => opened.push(u) });
  return { win, opened, replaced, setNow: (ms) => (now = ms) };
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('installed guard', () => {
  it('opens external links in the browser and stops the page from navigating', () => {
    const { win, opened } = guarded();
    win.document.body.innerHTML = '<a id="ext" href="https://example.org/">x</a><a id="int" href="#/news">y</a>';
    const ext = new MouseEvent('click', { bubbles: true, cancelable: true });
    win.document.getElementById('ext')!.dispatchEvent(ext);
    const int = new MouseEvent('click', { bubbles: true, cancelable: true });
    win.document.getElementById('int')!.dispatchEvent(int);
    expect(ext.defaultPrevented).toBe(true);
    expect(int.defaultPrevented).toBe(false);
    expect(opened).toEqual(['https://example.org/']);
  });

  it('lets window.open reach the browser only right after user activity', () => {
    const { win, opened, setNow } = guarded();
    win.document.dispatchEvent(new MouseEvent('pointerdown'));
    setNow(999);
    expect(win.open('https://example.org/a')).toBeNull();
    setNow(2500);
    expect(win.open('https://example.org/b')).toBeNull();
    expect(opened).toEqual(['https://example.org/a']);
  });

  it('hands internal and non-http addresses to the original window.open', () => {
    const { win, replaced, opened } = guarded();
    win.open('http://localhost/x');
    win.open('kestrova://app/other.html');
    expect(replaced.mock.calls.map((c) => c[0])).toEqual(['http://localhost/x', 'kestrova://app/other.html']);
    expect(opened).toEqual([]);
  });

  it('answers a stand-in for an empty window whose later address opens in the browser', () => {
    const { win, opened } = guarded();
    const standIn = win.open() as unknown as ReturnType<typeof createExternalWindowStandIn>;
    expect(standIn.closed).toBe(false);
    expect(standIn.location.href).toBe('about:blank');
    standIn.location.href = ' https://example.org/later ';
    expect(standIn.location.href).toBe('https://example.org/later');
    expect(String(standIn)).toBe('https://example.org/later');
    standIn.close();
    expect(standIn.closed).toBe(true);
    expect(opened).toEqual(['https://example.org/later']);
  });

  it('inside outside HTML, every link activation opens an http(s) page in the browser or nothing', () => {
    const { win, opened } = guarded();
    // Raw markup, as if the sanitiser had let it through: the guard alone must hold the window.
    win.document.body.innerHTML = `<div data-outside-html>
      <a id="loop" href="http://127.0.0.1:8080/x">a</a>
      <a id="rel" href="//evil.example/x"><b id="inner">b</b></a>
      <a id="route" href="#/settings">c</a>
      <a id="site" href="https://example.org/p">d</a>
      <svg><a id="svg" xlink:href="http://127.0.0.1/"><text>e</text></a><a id="svgsite" href="https://example.org/s"><text>f</text></a></svg>
      <map name="m"><area id="area" href="http://localhost/" shape="rect" coords="0,0,1,1"></map>
      <span id="plain">g</span></div><a id="app" href="#/news">h</a>`;
    const outcome = (id: string, type = 'click') => {
      const event = new MouseEvent(type, { bubbles: true, cancelable: true, button: type === 'auxclick' ? 1 : 0 });
      win.document.getElementById(id)!.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(['loop', 'inner', 'route', 'site', 'svg', 'svgsite', 'area'].map((id) => outcome(id))).toEqual(Array(7).fill(true));
    expect(outcome('loop', 'auxclick')).toBe(true);
    expect(outcome('plain')).toBe(false);
    expect(outcome('app')).toBe(false);
    expect(opened).toEqual(['https://evil.example/x', 'https://example.org/p', 'https://example.org/s']);
  });

  it('never lets a form replace the page', () => {
    const { win } = guarded();
    win.document.body.innerHTML = '<div data-outside-html><form action="http://127.0.0.1/" method="post"><button id="b">go</button></form></div><form id="own"></form>';
    for (const form of win.document.querySelectorAll('form')) {
      const event = new Event('submit', { bubbles: true, cancelable: true });
      form.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(true);
    }
  });

  it('installs once per page', () => {
    const { win } = guarded();
    const open = win.open;
    installExternalLinkGuard(win);
    expect(win.open).toBe(open);
  });
});
