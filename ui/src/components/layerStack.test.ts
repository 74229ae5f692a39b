import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { KeyGuard } from './keyGuard';
import { initialFocusOf, LayerStack, openLayer, returnFocus } from './layerStack';
import { nextTabStop, tabStops } from './tabStops';

// jsdom lays nothing out: an element counts as rendered unless it sits under display: none.
beforeEach(() => {
  vi.spyOn(Element.prototype, 'getClientRects').mockImplementation(function (this: Element) {
    return (this.closest('[style*="display: none"]') ? [] : [{}]) as unknown as DOMRectList;
  });
});
afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

const page = (html: string) => {
  document.body.innerHTML = html;
  return (id: string) => document.getElementById(id) as HTMLElement;
};

const key = (target: EventTarget, type: string, init: KeyboardEventInit = {}) => {
  const event = new KeyboardEvent(type, { key: 'Enter', bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
};

describe('Tab inside a dialog', () => {
  const dialog = `
    <button id="behind">Behind</button>
    <div id="box">
      <button id="close">x</button>
      <div id="text">text</div>
      <button id="off" disabled>Off</button>
      <input id="name" />
      <span id="gone" style="display: none"><button>Gone</button></span>
      <input type="radio" name="size" id="small" />
      <input type="radio" name="size" id="large" checked />
      <div tabindex="-1" id="scripted">only by script</div>
      <button id="save">Save</button>
    </div>`;

  it('stops only at what the keyboard can reach, one stop per radio group', () => {
    const $ = page(dialog);
    expect(tabStops($('box')).map((el) => el.id)).toEqual(['close', 'name', 'large', 'save']);
  });

  it.each([
    ['the next stop', 'name', false, 'large'],
    ['round from the last stop to the first', 'save', false, 'close'],
    ['round from the first stop back to the last', 'close', true, 'save'],
    ['back to the previous stop', 'large', true, 'name'],
    ['from the page behind to the first stop', 'behind', false, 'close'],
    ['from the page behind, backwards, to the last stop', 'behind', true, 'save'],
    ['from the box itself to its first stop', 'box', false, 'close'],
    ['from an element that is no stop to the stop after it', 'text', false, 'name'],
    ['from an element that is no stop, backwards, to the stop before it', 'scripted', true, 'large'],
  ])('goes to %s', (_name, from, backwards, to) => {
    const $ = page(dialog);
    expect(nextTabStop($('box'), $(from), backwards).id).toBe(to);
  });

  it('stays on the box when it has nothing to stop at', () => {
    const $ = page('<div id="box"><p>Nothing to press</p></div>');
    expect(nextTabStop($('box'), $('box'), false)).toBe($('box'));
  });

  it.each([
    ['Tab from the last stop of the topmost dialog wraps', { key: 'Tab' }, 'save', true, 'close'],
    ['Shift+Tab from its first stop wraps', { key: 'Tab', shiftKey: true }, 'close', true, 'save'],
    ['Shift+Tab as X sends it (no key name, the Tab code) wraps too', { key: 'Unidentified', code: 'Tab', shiftKey: true }, 'close', true, 'save'],
    ['Ctrl+Tab is left to the page', { key: 'Tab', ctrlKey: true }, 'save', false, 'save'],
  ])('%s', (_name, init, from, taken, to) => {
    const $ = page(dialog);
    const stack = new LayerStack();
    stack.open({ close: () => undefined, box: () => $('box') });
    $(from).focus();
    const event = key($(from), 'keydown', init);
    stack.handleKey(event);
    expect(event.defaultPrevented).toBe(taken);
    expect(document.activeElement).toBe($(to));
  });

  it('leaves Tab alone while a menu (no box) is the topmost layer', () => {
    const $ = page(dialog);
    const stack = new LayerStack();
    stack.open({ close: () => undefined, box: () => $('box') });
    stack.open({ close: () => undefined });
    $('save').focus();
    const event = key($('save'), 'keydown', { key: 'Tab' });
    stack.handleKey(event);
    expect(event.defaultPrevented).toBe(false);
  });
});

describe('where a dialog starts', () => {
  it.each([
    ['what it marks', '<input id="f" /><div class="modal-footer"><button id="want" data-autofocus>Go</button></div>', 'want'],
    ['its first field', '<input id="want" /><div class="modal-footer"><button class="btn btn-primary">Save</button></div>', 'want'],
    ['its primary button', '<div class="modal-footer"><button>Back</button><button id="want" class="btn btn-primary">Go</button></div>', 'want'],
    [
      'the safe choice of a destructive confirmation',
      '<div class="modal-footer"><button id="want" class="btn btn-secondary">Cancel</button><button class="btn btn-danger">Delete server</button></div>',
      'want',
    ],
    [
      'the close button when a destructive button is the footer\'s only one',
      '<button id="want" class="btn-close"></button><div class="modal-footer"><button class="btn btn-danger">Delete</button></div>',
      'want',
    ],
  ])('is %s', (_name, html, want) => {
    const $ = page(`<div id="box">${html}</div>`);
    expect(initialFocusOf($('box')).id).toBe(want);
  });
});

describe('the key press that closes a dialog', () => {
  // A dialog whose field saves on Enter's keydown and closes, handing the focus back to its opener.
  const savingDialog = () => {
    const $ = page('<button id="opener">Create Folder</button><div id="box"><input id="name" /></div>');
    const close = openLayer({ close: () => undefined, box: () => $('box') });
    const opener = $('opener');
    const seen: string[] = [];
    opener.addEventListener('keypress', () => seen.push('keypress'));
    opener.addEventListener('keyup', () => seen.push('keyup'));
    $('name').addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      close();
      $('box').remove();
      returnFocus(opener, null);
    });
    $('name').focus();
    return { opener, seen, name: $('name') };
  };

  it('never reaches the opener it hands the focus back to, repeats included', () => {
    const { opener, seen, name } = savingDialog();
    key(name, 'keydown');
    expect(document.activeElement).toBe(opener);
    expect(key(opener, 'keypress').defaultPrevented).toBe(true);
    expect(key(opener, 'keydown', { repeat: true }).defaultPrevented).toBe(true);
    expect(key(opener, 'keypress').defaultPrevented).toBe(true);
    key(opener, 'keyup');
    expect(seen).toEqual([]);
  });

  it('lets the next press of the key act on the opener', () => {
    const { opener, seen, name } = savingDialog();
    key(name, 'keydown');
    key(opener, 'keyup');
    expect(key(opener, 'keydown').defaultPrevented).toBe(false);
    expect(key(opener, 'keypress').defaultPrevented).toBe(false);
    key(opener, 'keyup');
    expect(seen).toEqual(['keypress', 'keyup']);
  });
});

describe('key guard', () => {
  let unbind = () => undefined as void;
  afterEach(() => unbind());
  const guarded = () => {
    const guard = new KeyGuard();
    unbind = guard.listen(window);
    const $ = page('<button id="a">A</button><input id="b" />');
    return { guard, $ };
  };

  it('swallows nothing when no key is down (a dialog closed by a click)', () => {
    const { guard, $ } = guarded();
    key($('a'), 'keydown');
    key($('a'), 'keyup');
    guard.handOver();
    expect(key($('a'), 'keydown').defaultPrevented).toBe(false);
    expect(key($('a'), 'keypress').defaultPrevented).toBe(false);
  });

  it('forgets the keys down when the window loses the keyboard, not when a field does', () => {
    const { guard, $ } = guarded();
    key($('b'), 'keydown');
    $('b').dispatchEvent(new FocusEvent('blur'));
    guard.handOver();
    expect(key($('a'), 'keypress').defaultPrevented).toBe(true);
    window.dispatchEvent(new FocusEvent('blur'));
    expect(key($('a'), 'keypress').defaultPrevented).toBe(false);
  });
});
