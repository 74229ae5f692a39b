import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SCROLL_TOP_X_KEY } from '../BrowsePreferences';
import BackToTop from './BackToTop';

beforeEach(() => localStorage.clear());
afterEach(cleanup);

// A 1000 px wide scroll area at the left edge of the window.
function mount() {
  const area = document.createElement('div');
  area.getBoundingClientRect = () => ({ left: 0, top: 0, width: 1000, height: 600, right: 1000, bottom: 600, x: 0, y: 0, toJSON: () => ({}) }) as DOMRect;
  area.scrollTo = vi.fn() as never;
  render(<BackToTop area={area} label="Scroll to top" />);
  return { area, button: screen.getByRole('button', { name: 'Scroll to top' }) };
}

describe('back-to-top button', () => {
  it('starts at the right edge and scrolls to the top on a press without dragging', () => {
    const { area, button } = mount();
    expect(button.style.left).toBe('942px');
    fireEvent.pointerDown(button, { clientX: 960 });
    fireEvent.pointerMove(button, { clientX: 955 });
    fireEvent.pointerUp(button);
    expect(area.scrollTo).toHaveBeenCalledWith({ top: 0, behavior: 'smooth' });
    expect(localStorage.getItem(SCROLL_TOP_X_KEY)).toBeNull();
  });

  it('moves sideways when dragged, stays inside the area and remembers its place', () => {
    const { area, button } = mount();
    fireEvent.pointerDown(button, { clientX: 960 });
    fireEvent.pointerMove(button, { clientX: 497 });
    expect(button.style.left).toBe('479px');
    fireEvent.pointerUp(button);
    expect(area.scrollTo).not.toHaveBeenCalled();
    expect(Number(localStorage.getItem(SCROLL_TOP_X_KEY))).toBeCloseTo(0.5);
    fireEvent.pointerDown(button, { clientX: 500 });
    fireEvent.pointerMove(button, { clientX: -4000 });
    fireEvent.pointerUp(button);
    expect(button.style.left).toBe('16px');
    expect(localStorage.getItem(SCROLL_TOP_X_KEY)).toBe('0');
  });
});
