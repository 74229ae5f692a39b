import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import FolderBar from './FolderBar';

afterEach(cleanup);

const FOLDERS = ['a', 'b', 'c'].map((id) => ({ id, name: `Folder ${id}`, color: '#fff', addonIds: [] }));

// Cards 80 px wide in a row, 100 px apart; the layout engine of the test has none of its own.
function mount() {
  const onReorderFolders = vi.fn();
  const onSelectFolder = vi.fn();
  const onEditFolder = vi.fn();
  render(
    <FolderBar folders={FOLDERS} selectedFolder="all" countOf={() => 0} onSelectFolder={onSelectFolder} onEditFolder={onEditFolder} onDeleteFolder={() => undefined} onReorderFolders={onReorderFolders} tr={(_k, en) => en} />,
  );
  for (const [i, card] of [...document.querySelectorAll<HTMLElement>('[data-folder-id]')].entries())
    card.getBoundingClientRect = () => ({ left: i * 100, top: 0, width: 80, height: 40, right: i * 100 + 80, bottom: 40, x: i * 100, y: 0, toJSON: () => ({}) }) as DOMRect;
  const card = (id: string) => document.querySelector<HTMLElement>(`[data-folder-id="${id}"]`)!;
  return { card, onReorderFolders, onSelectFolder, onEditFolder };
}

describe('folder bar', () => {
  it('moves a dragged card to the nearest place, saves the order once and ignores the click after the drop', () => {
    const { card, onReorderFolders, onSelectFolder } = mount();
    fireEvent.pointerDown(card('a'), { button: 0, clientX: 40, clientY: 20 });
    fireEvent.pointerMove(card('a'), { clientX: 150, clientY: 20 });
    fireEvent.pointerMove(card('a'), { clientX: 245, clientY: 25 });
    fireEvent.pointerUp(card('a'));
    fireEvent.click(card('a'));
    expect(onReorderFolders.mock.calls).toEqual([[['b', 'c', 'a']]]);
    expect(onSelectFolder).not.toHaveBeenCalled();
  });

  it.each([
    ['a move under 6 px is a click', { x: 43, y: 22 }, 'selects'],
    ['a drag back to where it started changes nothing', { x: 45, y: 20 }, 'nothing'],
  ])('%s', (_name, to, outcome) => {
    const { card, onReorderFolders, onSelectFolder } = mount();
    fireEvent.pointerDown(card('a'), { button: 0, clientX: 40, clientY: 20 });
    if (outcome === 'nothing') fireEvent.pointerMove(card('a'), { clientX: 150, clientY: 20 });
    fireEvent.pointerMove(card('a'), { clientX: to.x, clientY: to.y });
    fireEvent.pointerUp(card('a'));
    fireEvent.click(card('a'));
    expect(onReorderFolders).not.toHaveBeenCalled();
    expect(onSelectFolder).toHaveBeenCalledTimes(outcome === 'selects' ? 1 : 0);
  });

  it('does not drag from the card buttons', () => {
    const { card, onReorderFolders, onEditFolder } = mount();
    const edit = screen.getAllByRole('button', { name: 'Edit Folder' })[0]!;
    fireEvent.pointerDown(edit, { button: 0, clientX: 40, clientY: 20 });
    fireEvent.pointerMove(card('a'), { clientX: 245, clientY: 20 });
    fireEvent.pointerUp(card('a'));
    fireEvent.click(edit);
    expect(onReorderFolders).not.toHaveBeenCalled();
    expect(onEditFolder).toHaveBeenCalledOnce();
  });
});
