// The four client settings of WTF/Config.wtf that the modifications dialog switches.
export type ModSettingName = 'ffxDeath' | 'ffxGlow' | 'checkAddonVersion' | 'screenshotQuality';

export interface ModSettings {
  deathEffects: boolean;
  glowEffects: boolean;
  allowOutdatedAddons: boolean;
  screenshotHighest: boolean;
}

const normalizedLines = (text: string) => text.split('\n').map((l) => l.trim());

// A prefix match: a longer name that starts the same way counts as this setting's line.
function findSettingLine(lines: string[], name: string): number {
  const prefix = `set ${name.toLowerCase()}`;
  return lines.findIndex((l) => l.toLowerCase().startsWith(prefix));
}

export function settingValue(text: string, name: ModSettingName): string | undefined {
  const lines = normalizedLines(text);
  const at = findSettingLine(lines, name);
  if (at < 0) return undefined;
  return /"([^"]*)"/.exec(lines[at]!)?.[1];
}

export function readModSettings(text: string): ModSettings {
  return {
    deathEffects: settingValue(text, 'ffxDeath') === '1',
    glowEffects: settingValue(text, 'ffxGlow') === '1',
    allowOutdatedAddons: settingValue(text, 'checkAddonVersion') === '0',
    screenshotHighest: settingValue(text, 'screenshotQuality') === '10',
  };
}

export const SWITCH_VALUES: Record<'ffxDeath' | 'ffxGlow' | 'checkAddonVersion', { on: string; off: string }> = {
  ffxDeath: { on: '1', off: '0' },
  ffxGlow: { on: '1', off: '0' },
  checkAddonVersion: { on: '0', off: '1' },
};

export const screenshotValue = (highest: boolean) => (highest ? '10' : '3');

// Every line is trimmed and the file joined with single line feeds, so CRLF comes back as LF.
export function rewriteSetting(text: string, name: ModSettingName, value: string): string {
  const lines = normalizedLines(text);
  const line = `SET ${name} "${value}"`;
  const at = findSettingLine(lines, name);
  if (at >= 0) lines[at] = line;
  else lines.push(line);
  return lines.join('\n');
}
