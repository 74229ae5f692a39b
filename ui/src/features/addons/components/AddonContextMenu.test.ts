import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createElement } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AddonContextMenu, menuPosition, submenuPosition } from './AddonContextMenu';

describe('context menu placement with its height', () => {
  it.each([
    ['fits below the pointer', 100, 200, 300, { left: 100, top: 200 }],
    ['moves up so its bottom stays 10 px inside', 100, 700, 300, { left: 100, top: 800 - 300 - 10 }],
    ['a menu taller than the window starts at the top margin', 100, 400, 900, { left: 100, top: 10 }],
    ['right and bottom corner at once', 990, 790, 200, { left: 1000 - 350 - 10, top: 800 - 200 - 10 }],
  ])('%s', (_name, x, y, height, expected) => {
    expect(menuPosition(x, y, { width: 1000, height: 800 }, height)).toEqual(expected);
  });
});

describe('sub-menu beside the menu', () => {
  const view = { width: 1000, height: 800 };
  it.each([
    ['on the right, level with its entry', { left: 100, right: 450, top: 50 }, 120, 90, { left: 450, top: 120 }],
    ['on the left when the right side is too narrow', { left: 640, right: 990, top: 50 }, 120, 90, { left: 640 - 260, top: 120 }],
    ['moves up to stay 10 px inside the bottom', { left: 100, right: 450, top: 500 }, 760, 200, { left: 450, top: 800 - 200 - 10 }],
    ['never past the left margin when neither side fits', { left: 100, right: 900, top: 0 }, 20, 50, { left: 10, top: 20 }],
  ])('%s', (_name, menu, entryTop, height, expected) => {
    expect(submenuPosition(menu, entryTop, view, height)).toEqual(expected);
  });

  afterEach(cleanup);

  it('shows its entries only once the parent entry is pointed at, in a menu of their own', () => {
    const open = vi.fn();
    render(
      createElement(AddonContextMenu, {
        x: 10,
        y: 10,
        onClose: vi.fn(),
        items: [
          { label: 'View details', run: vi.fn() },
          { label: 'Browse folder', run: vi.fn(), sub: [{ label: 'Alpha', run: () => open('Alpha') }, { label: 'Alpha_Options', run: () => open('Alpha_Options') }] },
        ],
      }),
    );
    expect(screen.queryByText('Alpha')).toBeNull();
    fireEvent.mouseEnter(screen.getByText('Browse folder').closest('button')!);
    const sub = screen.getByText('Alpha').closest('[role=menu]')!;
    expect(sub.classList.contains('addon-context-submenu')).toBe(true);
    expect(sub.parentElement?.closest('[role=menu]')).not.toBeNull();
    expect((sub as HTMLElement).style.position).toBe('fixed');
    fireEvent.click(screen.getByText('Alpha_Options'));
    expect(open).toHaveBeenCalledWith('Alpha_Options');
    fireEvent.mouseEnter(screen.getByText('View details'));
    expect(screen.queryByText('Alpha')).toBeNull();
  });
});
