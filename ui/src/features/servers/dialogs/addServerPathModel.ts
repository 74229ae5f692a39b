// The game path of the add server dialog, free of React: the path, its check and the realm list
// found beside it. A path whose answer is shown is not checked again when the field is left, so
// the status box under the pointer stays until the click on its button has landed.
import type { ClientType, ExecutableCheck } from '../game/expansions';
import { cleanRealmlist } from '../game/realmlistText';
import { DEFAULT_IMAGE, type ServerRecord } from '../store/serverRecord';

// What one finished check found for its path: a new server is built from this, never from state
// read before the check was awaited.
export interface CheckedPath {
  clientType: ClientType;
  expansion: string;
  executable: string;
  gameDir: string;
  realmlist: string;
}

export interface AddServerPathState {
  clientType: ClientType;
  expansion: string;
  executable: string;
  gameDir: string;
  realmlist: string;
  result: ExecutableCheck | null;
  canAdd: boolean;
  checking: boolean;
  // An add is under way, from the click on: a second click adds nothing.
  adding: boolean;
}

export interface AddServerPathDeps {
  checkExecutable(exe: string, expansion: string, clientType: ClientType): Promise<ExecutableCheck>;
  detectRealmlist(gameDir: string, legion: boolean): Promise<string>;
  pathDirname(path: string): string;
}

// The record of a new server, all of it from one checked path.
export function newServerRecord(checked: CheckedPath, name: string, id: string, toStorage: (path: string) => string): ServerRecord {
  return {
    s_image: DEFAULT_IMAGE,
    s_id: id,
    s_name: name.trim(),
    s_version: checked.clientType === 'classic' ? `${checked.expansion}-classic` : checked.expansion,
    s_path: toStorage(checked.executable),
    s_dir: toStorage(checked.gameDir),
    s_realmlist: checked.realmlist ? cleanRealmlist(checked.realmlist) : '',
  };
}

const EMPTY: AddServerPathState = {
  clientType: 'default',
  expansion: '',
  executable: '',
  gameDir: '',
  realmlist: '',
  result: null,
  canAdd: false,
  checking: false,
  adding: false,
};

export class AddServerPathModel {
  state: AddServerPathState = EMPTY;
  // The path whose answer is on show, what its finished check found, and the check under way:
  // "Add Server" waits for it.
  private answered: string | null = null;
  private checked: CheckedPath | null = null;
  private pending: { path: string; run: Promise<Checked | null> } | null = null;
  private seq = 0;
  private listeners = new Set<() => void>();

  constructor(private readonly deps: AddServerPathDeps) {}

  // Bound once, so React keeps one subscription for the dialog's life.
  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  readonly getState = () => this.state;

  private set(patch: Partial<AddServerPathState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
  }

  private forget(): void {
    this.seq++;
    this.pending = null;
    this.answered = null;
    this.checked = null;
  }

  reset(clientType: ClientType = 'default'): void {
    this.forget();
    this.set({ ...EMPTY, clientType });
  }

  setExpansion(expansion: string): void {
    this.forget();
    this.set({ expansion, executable: '', gameDir: '', result: null, canAdd: false, checking: false });
  }

  typePath(text: string): void {
    this.forget();
    this.set({ executable: text, result: null, canAdd: false, checking: false });
  }

  // A path typed (on leaving the field or Enter) or chosen with the file chooser.
  async usePath(exe: string): Promise<void> {
    if (exe && exe === this.answered && exe === this.state.executable) return;
    await this.run(exe);
  }

  // Checks the shown path again, as after its missing folders were created.
  async recheck(): Promise<void> {
    if (!this.state.executable) return;
    this.answered = null;
    await this.run(this.state.executable);
  }

  // Before adding: a path not yet answered is checked first; only a valid answer adds at once, one
  // that merely lets the user go on waits for their confirmation. Answers what the check of the
  // path to add found, or null when nothing may be added (a newer path or expansion made it moot).
  async readyToAdd(): Promise<CheckedPath | null> {
    const exe = this.state.executable;
    if (this.pending || this.answered !== exe) {
      const done = await this.run(exe);
      return done?.isValid ? done.path : null;
    }
    return this.state.canAdd && this.checked?.executable === exe ? this.checked : null;
  }

  // "Add Server": one add at a time. The guard is taken before the path's check is awaited, so a
  // click landing while that check runs adds nothing more. `save` gets what the check found.
  async add(save: (checked: CheckedPath) => Promise<void>): Promise<void> {
    if (this.state.adding) return;
    this.set({ adding: true });
    try {
      const checked = await this.readyToAdd();
      if (checked) await save(checked);
    } finally {
      this.set({ adding: false });
    }
  }

  // "Use this file anyway".
  confirmAnyway(): void {
    this.set({ canAdd: true });
  }

  showFolderFailure(result: ExecutableCheck): void {
    this.set({ result });
  }

  private run(exe: string): Promise<Checked | null> {
    if (!exe) return Promise.resolve(null);
    if (this.pending?.path === exe) return this.pending.run;
    const mine = ++this.seq;
    const run = this.check(exe, mine);
    this.pending = { path: exe, run };
    return run;
  }

  // Answers what this path's check found; null once a newer path or expansion made it moot.
  private async check(exe: string, mine: number): Promise<Checked | null> {
    const gameDir = this.deps.pathDirname(exe);
    const { expansion, clientType } = this.state;
    this.answered = null;
    this.checked = null;
    this.set({ executable: exe, gameDir, realmlist: '', result: null, canAdd: false, checking: true });
    try {
      const answer = await this.deps.checkExecutable(exe, expansion, clientType);
      if (mine !== this.seq) return null;
      this.answered = exe;
      this.set({ result: answer, canAdd: answer.isValid || answer.allowConfirm });
      let realmlist = '';
      if (clientType === 'default') {
        realmlist = await this.deps.detectRealmlist(gameDir, expansion === 'legion');
        if (mine !== this.seq) return null;
        this.set({ realmlist });
      }
      this.checked = { clientType, expansion, executable: exe, gameDir, realmlist };
      return { isValid: answer.isValid, path: this.checked };
    } finally {
      if (mine === this.seq) {
        this.pending = null;
        this.set({ checking: false });
      }
    }
  }
}

interface Checked {
  isValid: boolean;
  path: CheckedPath;
}
