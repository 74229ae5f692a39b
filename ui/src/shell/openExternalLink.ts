import { nativeBridge } from '../bridge/facade';

export async function openExternalLink(url: string): Promise<boolean> {
  const text = String(url ?? '').trim();
  if (!text) return false;
  try {
    const answer = await nativeBridge.openExternalUrl(text);
    if (!answer.success) {
      console.error('Failed to open external URL:', answer.error);
      return false;
    }
    return true;
  } catch (error) {
    console.error('Failed to open external URL:', error);
    return false;
  }
}
