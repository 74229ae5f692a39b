import { describe, expect, it, vi } from 'vitest';
import type { ExecutableCheck } from '../game/expansions';
import { AddServerPathModel, newServerRecord } from './addServerPathModel';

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
    expect(await model.readyToAdd()).toMatchObject({ executable: EXE });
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
    expect(await model.readyToAdd()).toBeNull();
    model.typePath(EXE);
    const ready = model.readyToAdd();
    expect(model.state.checking).toBe(true);
    expect(await ready).toMatchObject({ executable: EXE });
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

  describe('adding while a newly chosen path is checked', () => {
    function deferred<T>() {
      let resolve!: (value: T) => void;
      const promise = new Promise<T>((r) => (resolve = r));
      return { promise, resolve };
    }

    // Game A is answered and shown; then game B is typed and "Add Server" pressed at once.
    async function addWhileBIsChecked() {
      const checks = new Map<string, ReturnType<typeof deferred<ExecutableCheck>>>();
      const realmlists = new Map<string, ReturnType<typeof deferred<string>>>();
      const deps = {
        checkExecutable: vi.fn((exe: string) => {
          const d = deferred<ExecutableCheck>();
          checks.set(exe, d);
          return d.promise;
        }),
        detectRealmlist: vi.fn((dir: string) => {
          const d = deferred<string>();
          realmlists.set(dir, d);
          return d.promise;
        }),
        pathDirname: (p: string) => p.slice(0, p.lastIndexOf('/')),
      };
      const model = new AddServerPathModel(deps);
      model.reset('default');
      model.setExpansion('tbc');
      const a = model.usePath('/games/a/Wow.exe');
      checks.get('/games/a/Wow.exe')!.resolve(verdict(true));
      await vi.waitFor(() => expect(realmlists.has('/games/a')).toBe(true));
      realmlists.get('/games/a')!.resolve('set realmlist logon.a');
      await a;
      expect(model.state).toMatchObject({ executable: '/games/a/Wow.exe', realmlist: 'set realmlist logon.a', canAdd: true });

      model.typePath('/games/b/Wow.exe');
      const ready = model.readyToAdd();
      const answerB = async (realmlist: string, meanwhile = () => {}) => {
        checks.get('/games/b/Wow.exe')!.resolve(verdict(true));
        await vi.waitFor(() => expect(realmlists.has('/games/b')).toBe(true));
        meanwhile();
        realmlists.get('/games/b')!.resolve(realmlist);
      };
      return { model, ready, answerB };
    }

    it('builds the record from the checked path, its folder and its realm list', async () => {
      const { ready, answerB } = await addWhileBIsChecked();
      await answerB('logon.b');
      const checked = await ready;
      expect(checked).toEqual({ clientType: 'default', expansion: 'tbc', executable: '/games/b/Wow.exe', gameDir: '/games/b', realmlist: 'logon.b' });
      expect(newServerRecord(checked!, ' Beta ', 'id-12345678', (p) => `stored:${p}`)).toEqual({
        s_image: 'public/default-image.jpg',
        s_id: 'id-12345678',
        s_name: 'Beta',
        s_version: 'tbc',
        s_path: 'stored:/games/b/Wow.exe',
        s_dir: 'stored:/games/b',
        s_realmlist: 'logon.b',
      });
    });

    it('a second click while the path is checked adds nothing more', async () => {
      const { model, answerB } = await addWhileBIsChecked();
      const saved: string[] = [];
      const save = vi.fn(async (checked: { executable: string }) => void saved.push(checked.executable));
      const first = model.add(save);
      expect(model.state.adding).toBe(true);
      const second = model.add(save);
      await answerB('logon.b');
      await Promise.all([first, second]);
      expect(saved).toEqual(['/games/b/Wow.exe']);
      expect(model.state.adding).toBe(false);

      // A failed save lets the user try again.
      await expect(model.add(async () => Promise.reject(new Error('disk full')))).rejects.toThrow('disk full');
      await model.add(save);
      expect(saved).toEqual(['/games/b/Wow.exe', '/games/b/Wow.exe']);
    });

    it("a game without a realm list never takes the previous game's", async () => {
      const { ready, answerB } = await addWhileBIsChecked();
      await answerB('');
      expect((await ready)?.realmlist).toBe('');
    });

    it.each([
      ['the expansion changes', (m: AddServerPathModel) => m.setExpansion('wotlk')],
      ['another path is typed', (m: AddServerPathModel) => m.typePath('/games/c/Wow.exe')],
    ])('adds nothing when %s while the realm list is looked for', async (_name, change) => {
      const { model, ready, answerB } = await addWhileBIsChecked();
      await answerB('logon.b', () => change(model));
      expect(await ready).toBeNull();
    });
  });
});
