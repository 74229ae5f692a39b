import { describe, expect, it } from 'vitest';
import { readModSettings, rewriteSetting, type ModSettingName } from './configWtf';

describe('Config.wtf settings', () => {
  it('reads the switches case-insensitively, missing lines as off', () => {
    expect(readModSettings('set ffxDeath "1"\r\n  SET checkAddonVersion "0"  \r\n')).toEqual({
      deathEffects: true,
      glowEffects: false,
      allowOutdatedAddons: true,
      screenshotHighest: false,
    });
    expect(readModSettings('SET screenshotQuality "10"\nSET ffxGlow "0"')).toMatchObject({ screenshotHighest: true, glowEffects: false });
  });

  it.each<[string, string, ModSettingName, string, string]>([
    ['replaces a lower-case line', 'set ffxDeath "1"\nSET gxApi "d3d9"', 'ffxDeath', '0', 'SET ffxDeath "0"\nSET gxApi "d3d9"'],
    ['CRLF in, LF out, lines trimmed', 'SET a "1"\r\n  SET ffxGlow "0"  \r\nSET b "2"\r\n', 'ffxGlow', '1', 'SET a "1"\nSET ffxGlow "1"\nSET b "2"\n'],
    ['a longer name with the same start is taken', 'SET ffxDeathX "7"\nSET ffxDeath "1"', 'ffxDeath', '0', 'SET ffxDeath "0"\nSET ffxDeath "1"'],
    ['appends after the final empty line', 'SET gxApi "d3d9"\n', 'checkAddonVersion', '0', 'SET gxApi "d3d9"\n\nSET checkAddonVersion "0"'],
    ['a missing file becomes one empty line and the setting', '', 'screenshotQuality', '10', '\nSET screenshotQuality "10"'],
  ])('%s', (_name, input, setting, value, output) => expect(rewriteSetting(input, setting, value)).toBe(output));
});
