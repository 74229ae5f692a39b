import { describe, expect, it, vi } from 'vitest';
import type { ExecutableCheck } from '../game/expansions';
import { AddServerPathModel } from './addServerPathModel';

const EXE = '/games/wow/Wow.exe';
const verdict = (isValid: boolean, extra: Partial<ExecutableCheck> = {}): ExecutableCheck => ({
  isValid,
  allowConfirm: false,
  canCreateFolders: false,
  messageKey: '',
  text: isValid ? 'ok' : 'bad',
  ...extra,
});

function setup(answers: ExecutableCheck[]) {
  const queue = [...answers];
  const deps = {
    checkExecutable: vi.fn(async () => queue.shift() ?? verdict(true)),
    detectRealmlist: vi.fn(async () => 'logon.found'),
    pathDirname: (p: string) => p.slice(0, p.lastIndexOf('/')),
  };
  const model = new AddServerPathModel(deps);
  model.reset('classic');
  model.setExpansion('wotlk');
  return { model, deps };
}

describe('add server dialog: the game path', () => {
  it.each([
    ['"Use this file anyway"', verdict(false, { allowConfirm: true })],
    ['"Create it for me"', verdict(false, { canCreateFolders: true })],
  ])('leaving the field after Enter keeps the status box of %s under the pointer', async (_name, answer) => {
    const { model, deps } = setup([answer]);
    model.typePath(EXE);
    await model.usePath(EXE);
    const shown = model.state.result;
    expect(shown).toBe(answer);
    // The press on the box's button takes the focus from the field first.
    const blur = model.usePath(EXE);
    expect(model.state.result).toBe(shown);
    await blur;
    expect(model.state.result).toBe(shown);
    expect(deps.checkExecutable).toHaveBeenCalledTimes(1);
  });

  it('"Use this file anyway" lets the path be added; created folders check the path again', async () => {
    const { model, deps } = setup([verdict(false, { allowConfirm: true }), verdict(false, { canCreateFolders: true }), verdict(true)]);
    await model.usePath(EXE);
    model.confirmAnyway();
    expect(await model.readyToAdd()).toBe(true);
    expect(deps.checkExecutable).toHaveBeenCalledTimes(1);

    await model.usePath('/games/bare/Wow.exe');
    expect(model.state.result?.canCreateFolders).toBe(true);
    await model.recheck();
    expect(model.state.result?.isValid).toBe(true);
    expect(deps.checkExecutable).toHaveBeenCalledTimes(3);
  });

  it('a path typed again is checked again, and adding waits for the check of what is typed', async () => {
    const { model, deps } = setup([verdict(true), verdict(false), verdict(true)]);
    await model.usePath(EXE);
    model.typePath('/games/other/Wow.exe');
    expect(model.state).toMatchObject({ result: null, canAdd: false });
    expect(await model.readyToAdd()).toBe(false);
    model.typePath(EXE);
    const ready = model.readyToAdd();
    expect(model.state.checking).toBe(true);
    expect(await ready).toBe(true);
    expect(model.state.gameDir).toBe('/games/wow');
    expect(deps.checkExecutable).toHaveBeenCalledTimes(3);
  });

  it('a default client keeps the realm list found beside the game', async () => {
    const { model, deps } = setup([verdict(true)]);
    model.reset('default');
    model.setExpansion('legion');
    await model.usePath(EXE);
    expect(deps.detectRealmlist).toHaveBeenCalledWith('/games/wow', true);
    expect(model.state.realmlist).toBe('logon.found');
  });
});
