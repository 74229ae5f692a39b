import { describe, expect, it } from 'vitest';
import { classifyExecutable, compareVersions, type ClientType } from './expansions';

describe('version comparison', () => {
  it.each([
    ['3.3.5', '3.3.5.12340', -1],
    ['3.4', '3.4.0', 0],
    ['10.0.0', '9.9.9', 1],
  ])('%s vs %s', (a, b, expected) => expect(compareVersions(a, b)).toBe(expected));
});

describe('executable check', () => {
  it.each<[string, string, ClientType, string | null, string, Record<string, string> | undefined, boolean, boolean]>([
    ['wotlk default 3.3.5', 'wotlk', 'default', '3.3.5', 'modals.addServer.executableMatches', { expansion: 'Wrath of the Lich King' }, true, false],
    ['build number and prefix', 'wotlk', 'default', 'Version 3.3.5.12340', 'modals.addServer.executableMatches', { expansion: 'Wrath of the Lich King' }, true, false],
    ['upper bound excluded', 'wotlk', 'default', '3.4.0', 'modals.addServer.wrongClientType', { wrongClientType: 'Classic', correctClientType: 'Default', expansion: 'Wrath of the Lich King' }, false, false],
    ['3.3.5 for tbc', 'tbc', 'default', '3.3.5', 'modals.addServer.wrongExpansion', { detectedExpansion: 'Wrath of the Lich King', selectedExpansion: 'Burning Crusade' }, false, false],
    ['3.3.5 as a classic wotlk', 'wotlk', 'classic', '3.3.5', 'modals.addServer.wrongClientType', { wrongClientType: 'Default', correctClientType: 'Classic', expansion: 'Wrath of the Lich King' }, false, false],
    ['1.13.0 is classic vanilla', 'vanilla', 'classic', '1.13.0', 'modals.addServer.executableMatches', { expansion: 'Vanilla' }, true, false],
    ['1.13.0 is not default vanilla', 'vanilla', 'default', '1.13.0', 'modals.addServer.wrongClientType', { wrongClientType: 'Classic', correctClientType: 'Default', expansion: 'Vanilla' }, false, false],
    ['6.2.0 default', 'mop', 'default', '6.2.0', 'modals.addServer.unknownVersionDefault', { expansion: 'Mists of Pandaria' }, false, false],
    ['6.2.0 classic may go on', 'mop', 'classic', '6.2.0', 'modals.addServer.unknownVersionClassic', { expansion: 'Mists of Pandaria' }, false, true],
    ['no version, classic may go on', 'wotlk', 'classic', null, 'modals.addServer.customLauncherClassic', undefined, false, true],
    ['no version, default', 'wotlk', 'default', '', 'modals.addServer.invalidExecutableDefault', undefined, false, false],
  ])('%s', (_name, expansion, type, version, key, params, valid, allow) => {
    const result = classifyExecutable(expansion, type, true, version);
    expect(result).toEqual({ isValid: valid, messageKey: key, params, allowConfirm: allow, canCreateFolders: false });
  });

  it('asks for an expansion first, then for the AddOns folder, before reading the version', () => {
    expect(classifyExecutable('', 'default', false, '3.3.5')).toMatchObject({ messageKey: 'modals.addServer.selectExpansionFirst', canCreateFolders: false });
    expect(classifyExecutable('wotlk', 'default', false, '3.3.5')).toMatchObject({
      isValid: false,
      messageKey: 'modals.addServer.missingInterfaceFolder',
      canCreateFolders: true,
      allowConfirm: false,
    });
  });

  it('the edit dialog takes its own keys for the texts it owns', () => {
    expect(classifyExecutable('tbc', 'default', true, '3.3.5', 'editServer').messageKey).toBe('modals.editServer.wrongExpansion');
    expect(classifyExecutable('wotlk', 'default', true, '3.3.5', 'editServer').messageKey).toBe('modals.addServer.executableMatches');
  });
});
