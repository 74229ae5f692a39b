import { describe, expect, it } from 'vitest';
import { installInputGuards, isBlockedShortcut } from './inputGuards';

describe('input guards', () => {
  it.each<[string, boolean, boolean, boolean]>([
    ['F12', false, false, true],
    ['I', true, true, true],
    ['j', true, true, true],
    ['c', true, true, true],
    ['i', true, false, false],
    ['c', true, false, false],
    ['k', true, true, false],
    ['F5', false, false, false],
  ])('%s ctrl=%s shift=%s → blocked %s', (key, ctrlKey, shiftKey, blocked) => {
    expect(isBlockedShortcut({ key, ctrlKey, shiftKey })).toBe(blocked);
  });

  it('cancels context menus and blocked keys on the document', () => {
    const doc = document.implementation.createHTMLDocument('');
    installInputGuards(doc);
    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    doc.body.dispatchEvent(menu);
    const f12 = new KeyboardEvent('keydown', { key: 'F12', bubbles: true, cancelable: true });
    doc.body.dispatchEvent(f12);
    const typing = new KeyboardEvent('keydown', { key: 'a', bubbles: true, cancelable: true });
    doc.body.dispatchEvent(typing);
    expect([menu.defaultPrevented, f12.defaultPrevented, typing.defaultPrevented]).toEqual([true, true, false]);
  });
});
