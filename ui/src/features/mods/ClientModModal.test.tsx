import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TranslationProvider } from '../../i18n/TranslationProvider';
import ClientModModal from './ClientModModal';

const mod = { id: 12, title: { rendered: 'HD Patch' }, mpq_letter: 'L', featured_image_url: 'https://cdn.test/shot.png' };

function open() {
  const onHide = vi.fn();
  render(
    <TranslationProvider initial="en">
      <ClientModModal show mod={mod} onHide={onHide} downloading={false} installingModId={null} installingModStep={null} progress={0} onInstall={vi.fn()} onReinstall={vi.fn()} />
    </TranslationProvider>,
  );
  return onHide;
}

describe('ClientModModal closing', () => {
  afterEach(cleanup);

  it('closes on Escape, but first closes an enlarged picture', () => {
    const onHide = open();
    fireEvent.click(screen.getByText('Images'));
    fireEvent.click(document.querySelector('.client-mod-modal .d-flex.flex-wrap img')!);
    expect(document.querySelector('.mod-lightbox')).not.toBeNull();

    fireEvent.keyDown(window, { key: 'Escape' });
    expect(document.querySelector('.mod-lightbox')).toBeNull();
    expect(onHide).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onHide).toHaveBeenCalledTimes(1);
  });

  it('closes on a click outside the dialog, not on one inside it', () => {
    const onHide = open();
    fireEvent.click(screen.getByText('Description'));
    expect(onHide).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector('.client-mod-modal')!);
    expect(onHide).toHaveBeenCalledTimes(1);
  });
});
