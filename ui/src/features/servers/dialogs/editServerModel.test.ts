import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ExecutableCheck } from '../game/expansions';
import { REALMLIST_REFUSED } from '../game/realmlistFiles';
import type { ServerRecord } from '../store/serverRecord';
import { EditServerModel, NO_EXPANSION_TEXT, type EditServerDeps } from './editServerModel';

const SERVER: ServerRecord = { s_id: 'a1', s_name: 'Alpha', s_version: 'wotlk', s_path: '/games/wow/Wow.exe', s_dir: '/games/wow', s_realmlist: 'logon.alpha', s_image: 'logo.png' };
const verdict = (isValid: boolean, allowConfirm = false): ExecutableCheck => ({ isValid, allowConfirm, messageKey: '', text: isValid ? 'ok' : 'bad', canCreateFolders: false });

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

function setup() {
  const checks = new Map<string, ReturnType<typeof deferred<ExecutableCheck>>>();
  const deps: EditServerDeps = {
    checkExecutable: vi.fn((exe: string) => {
      const d = deferred<ExecutableCheck>();
      checks.set(exe, d);
      return d.promise;
    }),
    detectRealmlist: vi.fn(async () => ({ locale: 'enUS', realmlist: 'found.host' })),
    writeRealmlist: vi.fn(async () => undefined),
    updateServer: vi.fn(async () => undefined),
    deleteServer: vi.fn(async () => undefined),
    pathNormalize: (p) => p,
    pathDirname: (p) => p.slice(0, p.lastIndexOf('/')),
    pathToStorage: (p) => p,
    toast: vi.fn(),
    onSaved: vi.fn(),
    onDeleted: vi.fn(),
  };
  const model = new EditServerModel(deps);
  const answer = async (exe: string, check: ExecutableCheck) => {
    checks.get(exe)!.resolve(check);
    await vi.waitFor(() => expect(model.state.checking).toBe(false));
  };
  return { model, deps, answer, checks };
}

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => undefined));
afterEach(() => vi.restoreAllMocks());

describe('edit server dialog: the save gate', () => {
  it('keeps the stored path savable while its own check runs', async () => {
    const { model, deps, answer } = setup();
    model.open(SERVER);
    expect(model.canSave).toBe(true);
    await answer('/games/wow/Wow.exe', verdict(true));
    await model.save();
    expect(deps.updateServer).toHaveBeenCalledWith(expect.objectContaining({ s_path: '/games/wow/Wow.exe', s_dir: '/games/wow', s_realmlist: 'logon.alpha' }), { logoFile: null, removeLogo: false });
    expect(deps.onSaved).toHaveBeenCalled();
  });

  it('a typed path clears the message and disables saving until its check answers', async () => {
    const { model, deps, answer } = setup();
    model.open(SERVER);
    await answer('/games/wow/Wow.exe', verdict(true));
    model.typePath('/games/other/Wow.exe');
    expect(model.state.result).toBeNull();
    expect(model.canSave).toBe(false);
    await model.save();
    expect(deps.updateServer).not.toHaveBeenCalled();

    const checking = model.usePath('/games/other/Wow.exe');
    expect(model.canSave).toBe(false);
    await answer('/games/other/Wow.exe', verdict(true));
    await checking;
    expect(model.canSave).toBe(true);
    await model.save();
    expect(deps.updateServer).toHaveBeenCalledWith(expect.objectContaining({ s_path: '/games/other/Wow.exe', s_dir: '/games/other' }), expect.anything());
  });

  it.each([
    ['a refused path', verdict(false), false],
    ['a path the user may confirm', verdict(false, true), true],
  ])('%s follows the check', async (_name, check, allowed) => {
    const { model, answer } = setup();
    model.open(SERVER);
    await answer('/games/wow/Wow.exe', verdict(true));
    void model.usePath('/games/x/Wow.exe');
    await answer('/games/x/Wow.exe', check);
    expect(model.canSave).toBe(allowed);
  });

  it('an older check answering late neither enables saving nor shows its message', async () => {
    const { model, deps, answer, checks } = setup();
    model.open(SERVER);
    await answer('/games/wow/Wow.exe', verdict(true));
    void model.usePath('/games/first/Wow.exe');
    void model.usePath('/games/second/Wow.exe');
    checks.get('/games/first/Wow.exe')!.resolve(verdict(true));
    await vi.waitFor(() => expect(deps.checkExecutable).toHaveBeenCalledTimes(3));
    await Promise.resolve();
    expect(model.state.checking).toBe(true);
    expect(model.state.executable).toBe('/games/second/Wow.exe');
    expect(model.state.result).toBeNull();
    expect(model.canSave).toBe(false);
    await answer('/games/second/Wow.exe', verdict(false));
    expect(model.state.result?.text).toBe('bad');
    expect(model.canSave).toBe(false);
  });

  it('a path typed away from and back to gets its answer again, also through the file chooser', async () => {
    const { model, deps, answer } = setup();
    model.open(SERVER);
    await answer('/games/wow/Wow.exe', verdict(true));
    model.typePath('/games/wow/Wow.exex');
    expect(model.canSave).toBe(false);
    model.typePath('/games/wow/Wow.exe');
    await model.usePath('/games/wow/Wow.exe');
    expect(model.state.result?.text).toBe('ok');
    expect(model.canSave).toBe(true);

    const other = model.usePath('/games/other/Wow.exe');
    await answer('/games/other/Wow.exe', verdict(false));
    await other;
    expect(model.canSave).toBe(false);
    await model.usePath('/games/wow/Wow.exe');
    expect(model.state).toMatchObject({ executable: '/games/wow/Wow.exe', gameDir: '/games/wow', result: { text: 'ok' }, locale: 'enUS' });
    expect(model.canSave).toBe(true);
    model.typePath('/games/other/Wow.exe');
    expect(model.state.result?.text).toBe('bad');
    expect(model.canSave).toBe(false);
    expect(deps.checkExecutable).toHaveBeenCalledTimes(2);
  });

  it('a path left while its check runs shows the answer when the user comes back', async () => {
    const { model, answer } = setup();
    model.open(SERVER);
    await answer('/games/wow/Wow.exe', verdict(true));
    void model.usePath('/games/other/Wow.exe');
    model.typePath('/games/other/Wow.ex');
    expect(model.state.checking).toBe(false);
    model.typePath('/games/other/Wow.exe');
    expect(model.state.checking).toBe(true);
    expect(model.canSave).toBe(false);
    await answer('/games/other/Wow.exe', verdict(true));
    expect(model.state.result?.text).toBe('ok');
    expect(model.canSave).toBe(true);
  });

  it.each([
    ['another expansion', 'tbc'],
    ['the same expansion again', 'wotlk'],
  ])('the stored path typed back after choosing %s is checked again before saving', async (_name, expansion) => {
    const { model, deps, answer } = setup();
    model.open(SERVER);
    await answer('/games/wow/Wow.exe', verdict(true));
    model.setExpansion(expansion);
    model.typePath('/games/wow/Wow.exe');
    expect(model.canSave).toBe(false);
    await model.save();
    expect(deps.updateServer).not.toHaveBeenCalled();

    const checking = model.usePath('/games/wow/Wow.exe');
    expect(deps.checkExecutable).toHaveBeenLastCalledWith('/games/wow/Wow.exe', expansion, 'default');
    expect(model.canSave).toBe(false);
    await answer('/games/wow/Wow.exe', verdict(false));
    await checking;
    expect(model.canSave).toBe(false);
  });

  it('a stored path that matches the new expansion saves with the realm list found for it', async () => {
    const { model, deps, answer } = setup();
    model.open(SERVER);
    await answer('/games/wow/Wow.exe', verdict(true));
    model.setExpansion('tbc');
    const checking = model.usePath('/games/wow/Wow.exe');
    await answer('/games/wow/Wow.exe', verdict(true));
    await checking;
    await vi.waitFor(() => expect(model.state.realmlist).toBe('found.host'));
    await model.save();
    expect(deps.updateServer).toHaveBeenCalledWith(expect.objectContaining({ s_version: 'tbc', s_path: '/games/wow/Wow.exe', s_realmlist: 'found.host' }), expect.anything());
  });

  it('changing the expansion empties the path and refuses a path without one', async () => {
    const { model } = setup();
    model.open(SERVER);
    model.setExpansion('');
    expect(model.state).toMatchObject({ executable: '', realmlist: '', result: null });
    expect(model.canSave).toBe(false);
    await model.usePath('/games/x/Wow.exe');
    expect(model.state.result?.text).toBe(NO_EXPANSION_TEXT);
  });
});

describe('edit server dialog: the realm list', () => {
  it.each([
    ['its own message', new Error('Permission denied'), { message: 'Permission denied' }],
    ['no message', {}, { message: null }],
    ['a refused value', Object.assign(new Error('Realm list must be a host name with an optional port.'), { code: REALMLIST_REFUSED }), { message: null, messageKey: 'modals.editServer.realmlistRefused' }],
  ])('a failed realm-list write with %s leaves the view what it needs to say why', async (_name, error, expected) => {
    const { model, deps, answer } = setup();
    vi.mocked(deps.writeRealmlist).mockRejectedValueOnce(error);
    model.open(SERVER);
    await answer('/games/wow/Wow.exe', verdict(true));
    await model.save();
    expect(model.state.writeError).toEqual(expected);
  });

  it('a realm list the game files refused keeps the dialog open and the record unchanged', async () => {
    const { model, deps, answer } = setup();
    vi.mocked(deps.writeRealmlist).mockRejectedValueOnce(new Error('Config.wtf is read-only'));
    model.open(SERVER);
    await answer('/games/wow/Wow.exe', verdict(true));
    model.setRealmlist('set realmlist logon.new');
    await model.save();
    expect(deps.writeRealmlist).toHaveBeenCalledWith('/games/wow', 'enUS', 'logon.new', false);
    expect(model.state.writeError).toEqual({ message: 'Config.wtf is read-only' });
    expect(deps.updateServer).not.toHaveBeenCalled();
    expect(deps.toast).not.toHaveBeenCalled();
    expect(deps.onSaved).not.toHaveBeenCalled();
    expect(model.canSave).toBe(true);

    await model.save();
    expect(model.state.writeError).toBeNull();
    expect(deps.updateServer).toHaveBeenCalledWith(expect.objectContaining({ s_realmlist: 'logon.new' }), expect.anything());
    expect(deps.toast).toHaveBeenCalledWith('toasts.serverUpdatedSuccessfully', 'success');
  });
});

describe('edit server dialog: delete', () => {
  it('deletes after the confirmation and tells the page', async () => {
    const { model, deps } = setup();
    model.open(SERVER);
    model.askDelete();
    expect(model.state.confirmDelete).toBe(true);
    await model.confirmDelete(true);
    expect(deps.deleteServer).toHaveBeenCalledWith('a1');
    expect(deps.toast).toHaveBeenCalledWith('modals.editServer.serverDeleted', 'success');
    expect(deps.onDeleted).toHaveBeenCalled();
  });

  it('a failed delete says so and stays', async () => {
    const { model, deps } = setup();
    vi.mocked(deps.deleteServer).mockRejectedValueOnce(new Error('disk'));
    model.open(SERVER);
    await model.confirmDelete(true);
    expect(deps.toast).toHaveBeenCalledWith('modals.editServer.failedToDeleteServer', 'danger');
    expect(deps.onDeleted).not.toHaveBeenCalled();
  });
});
