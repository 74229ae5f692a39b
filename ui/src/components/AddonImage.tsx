import { useEffect, useState, type ImgHTMLAttributes } from 'react';
import { initialImage, onImageError, onSourceChange } from './imageRetry';

export const DEFAULT_IMAGE = 'public/default-image.jpg';

// An addon image that retries once with a cache-busting address, then shows the fallback.
export default function AddonImage({ src, fallbackSrc = DEFAULT_IMAGE, ...rest }: ImgHTMLAttributes<HTMLImageElement> & { src?: string | null; fallbackSrc?: string }) {
  const [state, setState] = useState(() => initialImage(src || fallbackSrc));
  useEffect(() => setState((s) => onSourceChange(s, src || fallbackSrc)), [src, fallbackSrc]);
  return <img loading="lazy" {...rest} src={state.shown} onError={() => setState((s) => onImageError(s, fallbackSrc, Date.now()))} />;
}
