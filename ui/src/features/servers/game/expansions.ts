// The expansions a server can be set to, with the executable versions of each client type, and
// the check of a chosen executable against them.
export type ClientType = 'default' | 'classic';
type Range = readonly [min: string, max: string];

export interface Expansion {
  value: string;
  label: string;
  shortLabel: string;
  prefix: string;
  default: Range;
  classic: Range;
}

export const EXPANSIONS: readonly Expansion[] = [
  { value: 'vanilla', label: 'Vanilla', shortLabel: 'Vanilla', prefix: '1', default: ['1.0.0', '1.13.0'], classic: ['1.13.0', '2.0.0'] },
  { value: 'tbc', label: 'Burning Crusade', shortLabel: 'TBC', prefix: '2', default: ['2.0.0', '2.5.0'], classic: ['2.5.0', '3.0.0'] },
  { value: 'wotlk', label: 'Wrath of the Lich King', shortLabel: 'WotLK', prefix: '3', default: ['3.0.0', '3.4.0'], classic: ['3.4.0', '4.0.0'] },
  { value: 'cata', label: 'Cataclysm', shortLabel: 'Cata', prefix: '4', default: ['4.0.0', '4.4.0'], classic: ['4.4.0', '5.0.0'] },
  { value: 'mop', label: 'Mists of Pandaria', shortLabel: 'MoP', prefix: '5', default: ['5.0.0', '5.5.0'], classic: ['5.5.0', '6.0.0'] },
  { value: 'legion', label: 'Legion', shortLabel: 'Legion', prefix: '7', default: ['7.0.0', '7.4.0'], classic: ['7.4.0', '8.0.0'] },
];

export function posterFor(value: string): string {
  const known = value === 'cataclysm' ? 'cata' : EXPANSIONS.some((e) => e.value === value) ? value : 'wotlk';
  return `public/bgs/game-poster-${known}.jpg`;
}

export function compareVersions(a: string, b: string): number {
  const pa = a.split('.').map((p) => Number.parseInt(p, 10) || 0);
  const pb = b.split('.').map((p) => Number.parseInt(p, 10) || 0);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = (pa[i] ?? 0) - (pb[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

export const inRange = (version: string, [min, max]: Range) => compareVersions(version, min) >= 0 && compareVersions(version, max) < 0;

export interface ExecutableCheck {
  isValid: boolean;
  // A string-table key with its parameters; `text` carries a message that is not one.
  messageKey: string;
  params?: Record<string, string>;
  text?: string;
  allowConfirm: boolean;
  canCreateFolders: boolean;
}

const check = (isValid: boolean, messageKey: string, params?: Record<string, string>, allowConfirm = false, canCreateFolders = false): ExecutableCheck => ({
  isValid,
  messageKey,
  params,
  allowConfirm,
  canCreateFolders,
});

export function classifyExecutable(
  expansionValue: string,
  clientType: ClientType,
  hasAddonsFolder: boolean,
  versionText: string | null | undefined,
  dialog: 'addServer' | 'editServer' = 'addServer',
): ExecutableCheck {
  const own = (name: string) => `modals.${dialog}.${name}`;
  const add = (name: string) => `modals.addServer.${name}`;
  const expansion = EXPANSIONS.find((e) => e.value === expansionValue);
  if (!expansion) return check(false, own('selectExpansionFirst'));
  if (!hasAddonsFolder) return check(false, own('missingInterfaceFolder'), undefined, false, true);
  const classic = clientType === 'classic';
  const version = (versionText ?? '').trim().replace(/^Version /, '');
  if (!version) return classic ? check(false, add('customLauncherClassic'), undefined, true) : check(false, add('invalidExecutableDefault'));
  if (inRange(version, classic ? expansion.classic : expansion.default)) {
    return check(true, add('executableMatches'), { expansion: expansion.label });
  }
  if (inRange(version, classic ? expansion.default : expansion.classic)) {
    return check(false, own('wrongClientType'), {
      wrongClientType: classic ? 'Default' : 'Classic',
      correctClientType: classic ? 'Classic' : 'Default',
      expansion: expansion.label,
    });
  }
  const detected = EXPANSIONS.find((e) => e.value !== expansion.value && (inRange(version, e.default) || inRange(version, e.classic)));
  if (detected) return check(false, own('wrongExpansion'), { detectedExpansion: detected.label, selectedExpansion: expansion.label });
  return classic
    ? check(false, add('unknownVersionClassic'), { expansion: expansion.label }, true)
    : check(false, add('unknownVersionDefault'), { expansion: expansion.label });
}
