// Reading and writing the realm list and portal lines of the game's text files.
export const ADD_DIALOG_LOCALES = ['enUS', 'enGB', 'deDE', 'frFR', 'esES', 'esMX', 'ruRU', 'ptBR', 'itIT', 'koKR', 'zhCN', 'zhTW'];
export const PAGE_LOCALES = ['enUS', 'enGB', 'deDE', 'frFR', 'esES', 'ruRU', 'zhCN', 'zhTW', 'koKR'];

// What the user typed or the files held, without "set realmlist"/"set portal" and quotes.
export function cleanRealmlist(value: string): string {
  let text = value.trim().replace(/^set\s+(?:realmlist|portal)\s+/i, '');
  if (text.length >= 2 && text.startsWith('"') && text.endsWith('"')) text = text.slice(1, -1);
  return text.trim();
}

// A host with an optional port, as the native launcher accepts it: nothing that could end the
// line or the quoted value and so add settings of its own.
export function isSafeRealmlist(value: string): boolean {
  const match = /^[ \t]*([A-Za-z0-9._-]+)(?::(\d{1,5}))?[ \t]*$/.exec(value);
  if (!match) return false;
  if (match[2] === undefined) return true;
  const port = Number(match[2]);
  return port >= 1 && port <= 65535;
}

const unquote = (text: string) => {
  const t = text.trim();
  return t.length >= 2 && t.startsWith('"') && t.endsWith('"') ? t.slice(1, -1) : t;
};

const trimmedLines = (text: string) => text.split('\n').map((l) => l.trim());

// Add dialog: the rest of the first "set portal " line.
export function addDialogPortal(configText: string): string {
  const line = trimmedLines(configText).find((l) => l.toLowerCase().startsWith('set portal '));
  return line ? unquote(line.slice(11)) : '';
}

// Add dialog: the rest of the first "set realmlist " line.
export function addDialogRealmlist(realmlistText: string): string {
  const line = trimmedLines(realmlistText).find((l) => l.toLowerCase().startsWith('set realmlist '));
  return line ? unquote(line.slice(14)) : '';
}

function quotedValue(text: string, name: string): string {
  const line = trimmedLines(text).find((l) => l.toLowerCase().startsWith(`set ${name} `));
  if (!line) return '';
  return new RegExp(`^set\\s+${name}\\s+"([^"]*)"`, 'i').exec(line)?.[1] ?? '';
}

export const portalValue = (configText: string) => quotedValue(configText, 'portal');
export const configRealmlistValue = (configText: string) => quotedValue(configText, 'realmlist');

// realmlist.wtf: the words after "set realmlist", joined by single blanks.
export function realmlistFileValue(text: string): string {
  const line = trimmedLines(text).find((l) => l.toLowerCase().startsWith('set realmlist'));
  if (!line) return '';
  const parts = line.split(/\s+/);
  return parts.length > 2 ? parts.slice(2).join(' ') : '';
}

const startsWithSetting = (line: string, name: string) => new RegExp(`^set\\s+${name}\\s`, 'i').test(line);

// Replaces the first matching line or appends one; lines are split and joined at line feeds as they are.
function setLine(text: string, name: string, newLine: string, dropOthers?: string): string {
  let lines = text.split('\n');
  if (dropOthers) lines = lines.filter((l) => !startsWithSetting(l, dropOthers));
  const at = lines.findIndex((l) => startsWithSetting(l, name));
  if (at >= 0) lines[at] = newLine;
  else lines.push(newLine);
  return lines.join('\n');
}

export const withPortal = (configText: string, value: string) => setLine(configText, 'portal', `SET portal "${value}"`);
export const withRealmlistFileLine = (text: string, value: string) => setLine(text, 'realmlist', `set realmlist ${value}`);
export const withPortalAndNoRealmlist = (configText: string, value: string) =>
  setLine(configText, 'portal', `SET portal "${value}"`, 'realmlist');
