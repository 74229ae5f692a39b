// A failed repository inspection or install as the user reads it: the command's own sentence, with
// the names it quotes in backticks shown as quoted words; a failure without a message gets the page's text.
import { messageOf } from '../../../engine/install/types';

export function repoFailureText(error: unknown, fallback: string): string {
  const message = messageOf(error).trim();
  return message ? message.replace(/`([^`]*)`/g, '"$1"') : fallback;
}
