import { describe, expect, it, vi } from 'vitest';
import { scrollAreaOf } from '../addons/browseScroll';
import { BrowseScrollTracker, endIsNear } from './browseScrollTracker';

// An area showing 0..600 px of the viewport, and the list's end `gap` px below its bottom.
function layout(gap: number) {
  const area = document.createElement('div');
  area.style.overflowY = 'auto';
  const tab = document.createElement('div');
  const end = document.createElement('div');
  tab.append(end);
  area.append(tab);
  document.body.append(area);
  area.getBoundingClientRect = () => ({ top: 0, bottom: 600 }) as DOMRect;
  let endTop = 600 + gap;
  end.getBoundingClientRect = () => ({ top: endTop }) as DOMRect;
  const scrollTo = (top: number) => {
    area.scrollTop = top;
    area.dispatchEvent(new Event('scroll'));
  };
  return { area, tab, end, scrollTo, moveEnd: (g: number) => (endTop = 600 + g) };
}

describe('classic Browse scrolling', () => {
  it('uses the scrolling ancestor, not the tab that never scrolls', () => {
    const { area, tab } = layout(0);
    expect(scrollAreaOf(tab.firstElementChild as HTMLElement)).toBe(area);
    expect(scrollAreaOf(tab)).toBe(area);
  });

  it.each([
    [0, true],
    [1000, true],
    [1001, false],
  ])('the list end %i px below the area asks for the next page: %s', (gap, near) => {
    const { area, end } = layout(gap);
    expect(endIsNear(area, end)).toBe(near);
  });

  it('keeps the position scrolled to and asks for more only in infinite mode and near the end', () => {
    const { area, end, scrollTo, moveEnd } = layout(3000);
    const onNearEnd = vi.fn();
    let infinite = true;
    const tracker = new BrowseScrollTracker(area, { end: () => end, infinite: () => infinite, onNearEnd });
    const detach = tracker.attach();
    scrollTo(800);
    expect(tracker.lastTop).toBe(800);
    expect(onNearEnd).not.toHaveBeenCalled();
    moveEnd(900);
    scrollTo(2900);
    expect(onNearEnd).toHaveBeenCalledTimes(1);
    infinite = false;
    scrollTo(2950);
    expect(onNearEnd).toHaveBeenCalledTimes(1);
    expect(tracker.lastTop).toBe(2950);
    detach();
    infinite = true;
    scrollTo(3000);
    expect(onNearEnd).toHaveBeenCalledTimes(1);
  });

  it('a short list asks for more without a scroll; a new search goes back to the top', () => {
    const { area, end } = layout(-200);
    const onNearEnd = vi.fn();
    const tracker = new BrowseScrollTracker(area, { end: () => end, infinite: () => true, onNearEnd });
    tracker.check();
    expect(onNearEnd).toHaveBeenCalledTimes(1);
    area.scrollTop = 1200;
    tracker.lastTop = 1200;
    tracker.toTop();
    expect([area.scrollTop, tracker.lastTop]).toEqual([0, 0]);
  });
});
