// Text-only path helpers. The separator is the façade's current one.
let separator: '/' | '\\' = initialSeparator();

function initialSeparator(): '/' | '\\' {
  if (typeof navigator === 'undefined') return '/';
  const ua = navigator.userAgent ?? '';
  const platform = navigator.platform ?? '';
  return /windows/i.test(ua) || /win/i.test(platform) ? '\\' : '/';
}

export function getPathSep(): '/' | '\\' {
  return separator;
}

export function setPathSep(sep: '/' | '\\'): void {
  separator = sep;
}

function repairDrive(p: string): string {
  if (/^[A-Za-z]:$/.test(p)) return `${p}/`;
  const m = /^([A-Za-z]:)([^/\\].*)$/.exec(p);
  return m ? `${m[1]}/${m[2]}` : p;
}

export function pathNormalize(input: string): string {
  let p = repairDrive(String(input ?? '')).replace(/\\/g, '/');
  const leadingDouble = p.startsWith('//');
  p = p.replace(/\/{2,}/g, '/');
  if (leadingDouble) p = `/${p}`;
  return separator === '\\' ? p.replace(/\//g, '\\') : p;
}

export function pathJoin(...parts: Array<string | null | undefined>): string {
  const kept = parts.filter((x): x is string => typeof x === 'string' && x !== '');
  if (kept.length === 0) return '';
  let result = kept[0]!;
  for (const part of kept.slice(1)) {
    result = `${result.replace(/[/\\]+$/, '')}${separator}${part.replace(/^[/\\]+/, '')}`;
  }
  return pathNormalize(result);
}

export const pathResolve = pathJoin;

export function pathToStorage(input: string): string {
  return repairDrive(String(input ?? ''))
    .replace(/\\/g, '/')
    .replace(/\/{2,}/g, '/');
}

function trimTrailing(p: string): string {
  return p.replace(/[/\\]+$/, '');
}

export function pathRelative(base: string, target: string): string {
  const b = trimTrailing(pathNormalize(base));
  const t = trimTrailing(pathNormalize(target));
  if (b.toLowerCase() === t.toLowerCase()) return '';
  const lowerT = t.toLowerCase();
  const lowerB = b.toLowerCase();
  for (const sep of ['/', '\\', separator]) {
    if (lowerT.startsWith(lowerB + sep)) return t.slice(b.length).replace(/^[/\\]+/, '');
  }
  return t;
}

export function pathIsAbsolute(input: string): boolean {
  const p = pathNormalize(input);
  return /^[A-Za-z]:[/\\]/.test(p) || p.startsWith('/') || p.startsWith('\\\\');
}

export function pathDirname(input: string): string {
  const p = pathNormalize(input);
  const i = Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\'));
  const dir = i < 0 ? p : p.slice(0, i);
  return /^[A-Za-z]:$/.test(dir) ? dir + separator : dir;
}

export function pathShort(input: string): string {
  const p = pathNormalize(input);
  if (!p) return '';
  return p
    .split(/[/\\]/)
    .filter((x) => x !== '')
    .slice(-2)
    .join(separator);
}
