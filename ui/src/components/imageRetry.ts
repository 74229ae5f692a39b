// An image address with one cache-busting retry, then the fallback.
export interface ImageState {
  src: string;
  shown: string;
  retried: boolean;
  failed: boolean;
}

export const initialImage = (src: string): ImageState => ({ src, shown: src, retried: false, failed: false });

export function withCacheBust(url: string, now: number): string {
  return `${url}${url.includes('?') ? '&' : '?'}cb=${now}`;
}

export function onImageError(state: ImageState, fallback: string, now: number): ImageState {
  if (state.failed) return state;
  if (!state.retried && state.src) return { ...state, shown: withCacheBust(state.src, now), retried: true };
  return { ...state, shown: fallback, failed: true };
}

// Another address starts over only while no retry has happened for this element.
export function onSourceChange(state: ImageState, src: string): ImageState {
  return src === state.src || state.retried ? state : initialImage(src);
}
