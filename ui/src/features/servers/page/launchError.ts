// The toast text for a failed launch or restart.
type Translate = (key: string) => string;

export function isWineMissing(error: unknown): boolean {
  if (typeof error === 'string') return error.includes('WINE_MISSING') || /wine is required/i.test(error);
  if (typeof error !== 'object' || error === null) return false;
  const { code, errorCode, message } = error as { code?: unknown; errorCode?: unknown; message?: unknown };
  if (code === 'WINE_MISSING' || errorCode === 'WINE_MISSING') return true;
  return typeof message === 'string' && (message.includes('WINE_MISSING') || /wine is required/i.test(message));
}

export function launchErrorText(error: unknown, t: Translate): string {
  if (isWineMissing(error)) return t('toasts.wineRequired');
  // The shell's own refusals arrive as plain text.
  if (typeof error === 'string' && error) return error;
  const message = typeof error === 'object' && error !== null ? (error as { message?: unknown }).message : undefined;
  return typeof message === 'string' && message ? message : t('toasts.failedToLaunchGame');
}
