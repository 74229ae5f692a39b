import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ClientMod } from '../../engine/mods';
import { TranslationProvider } from '../../i18n/TranslationProvider';
import ClientModModal from './ClientModModal';

const mod: ClientMod = { id: 12, title: { rendered: 'HD Patch' }, mpq_letter: 'L', featured_image_url: 'https://cdn.test/shot.png' };
const withShots: ClientMod = { ...mod, screenshots: ['https://cdn.test/a.png', { url: 'https://cdn.test/b.png' }] };

function open(shown: ClientMod = mod) {
  const onHide = vi.fn();
  render(
    <TranslationProvider initial="en">
      <ClientModModal show mod={shown} onHide={onHide} downloading={false} installingModId={null} installingModStep={null} progress={0} onInstall={vi.fn()} onReinstall={vi.fn()} />
    </TranslationProvider>,
  );
  return onHide;
}

const viewer = () => document.querySelector('.image-viewer');
const pictures = (scope: ParentNode) => [...scope.querySelectorAll('img')].map((img) => img.getAttribute('src'));

describe('ClientModModal pictures', () => {
  afterEach(cleanup);

  it('shows the screenshots as the details carousel and opens the viewer at the one clicked', () => {
    open(withShots);
    fireEvent.click(screen.getByText('Images'));
    const carousel = document.querySelector('.client-mod-modal .addon-swiper-gallery')!;
    expect(pictures(carousel)).toEqual(['https://cdn.test/a.png', 'https://cdn.test/b.png']);

    fireEvent.click(screen.getByAltText('Screenshot 2'));
    expect(viewer()).not.toBeNull();
    // The viewer covers the window, outside the dialog's box, with every picture to page through.
    expect(viewer()!.closest('.modal-content')).toBeNull();
    expect(pictures(viewer()!.querySelector('.addon-swiper-lightbox')!)).toEqual(['https://cdn.test/a.png', 'https://cdn.test/b.png']);
    expect(screen.getByRole('button', { name: 'Close Images' })).toBeTruthy();
  });

  it('falls back to the featured image when the mod has no screenshots', () => {
    open();
    fireEvent.click(screen.getByText('Images'));
    expect(pictures(document.querySelector('.client-mod-modal .addon-swiper')!)).toEqual(['https://cdn.test/shot.png']);
  });
});

describe('ClientModModal closing', () => {
  afterEach(cleanup);

  it('closes on Escape, but first closes the image viewer', () => {
    const onHide = open();
    fireEvent.click(screen.getByText('Images'));
    fireEvent.click(screen.getByAltText('Screenshot 1'));
    expect(viewer()).not.toBeNull();

    fireEvent.keyDown(window, { key: 'Escape' });
    expect(viewer()).toBeNull();
    expect(onHide).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onHide).toHaveBeenCalledTimes(1);
  });

  it('a click beside the enlarged picture closes the viewer only; "Close Images" too', () => {
    const onHide = open(withShots);
    fireEvent.click(screen.getByText('Images'));
    fireEvent.click(screen.getByAltText('Screenshot 1'));
    fireEvent.click(viewer()!.querySelector('.addon-swiper')!);
    expect(viewer()).toBeNull();
    fireEvent.click(screen.getByAltText('Screenshot 1'));
    fireEvent.click(screen.getByRole('button', { name: 'Close Images' }));
    expect(viewer()).toBeNull();
    expect(onHide).not.toHaveBeenCalled();
  });

  it('closes on a click outside the dialog, not on one inside it', () => {
    const onHide = open();
    fireEvent.click(screen.getByText('Description'));
    expect(onHide).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector('.client-mod-modal')!);
    expect(onHide).toHaveBeenCalledTimes(1);
  });
});
