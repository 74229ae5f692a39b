// The game version a catalogue post type stands for. The backend names the type both ways
// ("addon-wotlk" and "wotlk-addons"), so both spellings map to the same label.
const VERSION_LABELS: Readonly<Record<string, string>> = {
  vanilla: '1.12.1',
  tbc: '2.4.3',
  wotlk: '3.3.5',
  cata: '4.3.4',
  mop: '5.4.8',
  legion: '7.3.5',
};

export function postTypeExpansion(postType: unknown): string | null {
  const text = typeof postType === 'string' ? postType.trim().toLowerCase() : '';
  const match = /^addon-([a-z]+)$/.exec(text) ?? /^([a-z]+)-addons$/.exec(text);
  return match && Object.hasOwn(VERSION_LABELS, match[1]!) ? match[1]! : null;
}

// Empty for a type the table does not know, so the card shows nothing rather than the raw type.
export function postTypeVersionLabel(postType: unknown): string {
  const expansion = postTypeExpansion(postType);
  return expansion ? VERSION_LABELS[expansion]! : '';
}
