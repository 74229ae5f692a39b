import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TranslationProvider } from '../i18n/TranslationProvider';
import { AddonContextMenu } from '../features/addons/components/AddonContextMenu';
import { AppSelect } from './AppSelect';
import { LayerStack } from './layerStack';
import { Modal } from './Modal';

afterEach(cleanup);

const escape = () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
const inApp = (node: ReactNode) => render(<TranslationProvider initial="en">{node}</TranslationProvider>);

describe('layer stack', () => {
  it('gives Escape to the topmost layer only, and a busy one keeps it', () => {
    const stack = new LayerStack();
    const closed: string[] = [];
    let busy = false;
    const removeLow = stack.open({ close: () => closed.push('low') });
    const removeTop = stack.open({ close: () => closed.push('top'), busy: () => busy });
    busy = true;
    expect(stack.escape()).toBe(true);
    expect(closed).toEqual([]);
    busy = false;
    stack.escape();
    expect(closed).toEqual(['top']);
    removeTop();
    stack.escape();
    expect(closed).toEqual(['top', 'low']);
    removeLow();
    expect(stack.escape()).toBe(false);
  });
});

// A page with a button that opens a dialog, and a second dialog the first can open over itself.
function Page({ body, footer, busy = false, onClosed = () => undefined }: { body?: ReactNode; footer?: ReactNode; busy?: boolean; onClosed?: (name: string) => void }) {
  const [open, setOpen] = useState<string[]>([]);
  const close = (name: string) => () => (setOpen((list) => list.filter((n) => n !== name)), onClosed(name));
  return (
    <>
      <button type="button" onClick={() => setOpen(['outer'])}>
        Open
      </button>
      <Modal show={open.includes('outer')} title="Outer" onClose={close('outer')} busy={busy} footer={footer}>
        {body}
        <button type="button" onClick={() => setOpen((list) => [...list, 'inner'])}>
          Open inner
        </button>
      </Modal>
      <Modal show={open.includes('inner')} title="Inner" onClose={close('inner')}>
        <p>inner</p>
      </Modal>
    </>
  );
}

const openFrom = (name: string) => {
  const opener = screen.getByRole('button', { name });
  opener.focus();
  fireEvent.click(opener);
  return opener;
};

describe('dialogs and Escape', () => {
  it('closes the topmost dialog only, then the one below', () => {
    const onClosed = vi.fn();
    inApp(<Page onClosed={onClosed} />);
    openFrom('Open');
    openFrom('Open inner');
    expect(screen.getAllByRole('dialog')).toHaveLength(2);
    escape();
    expect(onClosed.mock.calls).toEqual([['inner']]);
    expect(screen.getByRole('dialog', { name: 'Outer' })).toBeTruthy();
    escape();
    expect(onClosed.mock.calls).toEqual([['inner'], ['outer']]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('keeps a busy dialog open, its close button refused too', () => {
    const onClosed = vi.fn();
    inApp(<Page busy onClosed={onClosed} />);
    openFrom('Open');
    escape();
    expect(onClosed).not.toHaveBeenCalled();
    expect((screen.getByRole('button', { name: 'Close' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('leaves Escape to an open select list inside a dialog, then closes the dialog', () => {
    const onClosed = vi.fn();
    inApp(<Page onClosed={onClosed} body={<AppSelect inputId="pick" aria-label="Pick" options={[{ value: 'a', label: 'Alpha' }]} />} />);
    openFrom('Open');
    const input = document.getElementById('pick')!;
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(screen.getByText('Alpha')).toBeTruthy();
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(screen.queryByText('Alpha')).toBeNull();
    expect(onClosed).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(onClosed).toHaveBeenCalledWith('outer');
  });
});

describe('focus of a dialog', () => {
  it.each([
    ['its first field', <input aria-label="Name" key="f" />, undefined, 'Name'],
    [
      'its main button when it has no field',
      null,
      <>
        <button type="button">Cancel</button>
        <button type="button" className="btn btn-primary">
          Continue
        </button>
      </>,
      'Continue',
    ],
  ])('moves to %s on opening and back to the opener on closing', (_name, body, footer, focused) => {
    inApp(<Page body={body} footer={footer} />);
    const opener = openFrom('Open');
    expect(document.activeElement).toBe(screen.getByRole(body ? 'textbox' : 'button', { name: focused }));
    escape();
    expect(document.activeElement).toBe(opener);
  });

  it('comes back to the dialog below when the one above closes', () => {
    inApp(<Page body={<input aria-label="Name" />} />);
    openFrom('Open');
    const inner = openFrom('Open inner');
    expect(screen.getByRole('dialog', { name: 'Inner' }).contains(document.activeElement)).toBe(true);
    escape();
    expect(document.activeElement).toBe(inner);
  });

  it('goes back to what opened a dialog that showed only after the focus was lost on the way', () => {
    // A dialog that loads or opens its model first: the focus left the page before it showed.
    function Late() {
      const [shown, setShown] = useState(false);
      const open = (e: { currentTarget: HTMLButtonElement }) => {
        e.currentTarget.blur();
        setShown(true);
      };
      return (
        <>
          <button type="button" onClick={open}>
            Edit
          </button>
          <Modal show={shown} title="Late" onClose={() => setShown(false)}>
            <input aria-label="Name" />
          </Modal>
        </>
      );
    }
    inApp(<Late />);
    const opener = openFrom('Edit');
    expect(screen.getByRole('textbox', { name: 'Name' })).toBe(document.activeElement);
    escape();
    expect(document.activeElement).toBe(opener);
  });
});

describe('addon context menu', () => {
  function MenuPage({ onClose }: { onClose: () => void }) {
    const [anchor, setAnchor] = useState<HTMLElement | null>(null);
    return (
      <div>
        <button type="button" ref={setAnchor}>
          More options
        </button>
        {anchor && <AddonContextMenu x={10} y={10} anchor={anchor} onClose={onClose} items={[{ label: 'View details', run: vi.fn() }]} />}
        <div data-testid="below" />
      </div>
    );
  }

  it.each([
    ['a press in the empty area below the list', () => fireEvent.pointerDown(screen.getByTestId('below')), 1],
    ['a press on the page body', () => fireEvent.pointerDown(document.body), 1],
    ['Escape', () => escape(), 1],
    ['a press inside the menu', () => fireEvent.pointerDown(screen.getByText('View details')), 0],
    ['a press on the button that opened it (the button toggles it)', () => fireEvent.pointerDown(screen.getByRole('button', { name: 'More options' })), 0],
  ])('closes for %s as any menu does', (_name, act_, calls) => {
    const onClose = vi.fn();
    render(<MenuPage onClose={onClose} />);
    act(() => act_());
    expect(onClose).toHaveBeenCalledTimes(calls);
  });
});
