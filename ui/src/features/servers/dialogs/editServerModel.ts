// The edit server dialog's state and actions, free of React. A game path only reaches the store
// after its check has answered for that very path; answers are kept per path, so going back to a
// path shows its answer again, and an older check never speaks for the path shown now.
import type { ClientType, ExecutableCheck } from '../game/expansions';
import { REALMLIST_REFUSED } from '../game/realmlistFiles';
import { cleanRealmlist } from '../game/realmlistText';
import { DEFAULT_IMAGE, type ServerRecord } from '../store/serverRecord';

export const NO_EXPANSION_TEXT = 'Please select an expansion first before choosing an executable.';

// One server whatever copy of its record the list hands over.
export const serverKeyOf = (server: ServerRecord) => String(server.s_id ?? server.s_path ?? '');

export const isDefaultImage = (src: string) => src === DEFAULT_IMAGE || src === '/default-image.jpg';

export interface EditServerState {
  name: string;
  logo: File | null;
  preview: string;
  clientType: ClientType;
  expansion: string;
  executable: string;
  gameDir: string;
  realmlist: string;
  locale: string;
  result: ExecutableCheck | null;
  // The check's verdict for the shown path ("Use this file anyway" may raise it).
  allowed: boolean;
  checking: boolean;
  saving: boolean;
  writeError: RealmlistWriteError | null;
  confirmDelete: boolean;
  // Which server the dialog holds (serverKeyOf); null until it opened one.
  serverKey: string | null;
}

// Why the game files kept their old realm list: the error's own message (null when it had none),
// or a key of the string table for a refusal of ours.
export interface RealmlistWriteError {
  message: string | null;
  messageKey?: string;
}

export interface EditServerDeps {
  checkExecutable(exe: string, expansion: string, clientType: ClientType): Promise<ExecutableCheck>;
  detectRealmlist(gameDir: string, expansion: string): Promise<{ locale: string; realmlist: string }>;
  writeRealmlist(gameDir: string, locale: string, value: string, legion: boolean): Promise<void>;
  updateServer(record: ServerRecord, options: { logoFile: File | null; removeLogo: boolean }): Promise<unknown>;
  deleteServer(serverId: string): Promise<unknown>;
  pathNormalize(path: string): string;
  pathDirname(path: string): string;
  pathToStorage(path: string): string;
  // Texts are keys of the string table; the view translates them.
  toast(key: string, kind: 'success' | 'danger'): void;
  onSaved(): void;
  onDeleted(): void;
}

function writeErrorOf(error: unknown): RealmlistWriteError {
  const { code, message } = (error ?? {}) as { code?: unknown; message?: unknown };
  if (code === REALMLIST_REFUSED) return { message: null, messageKey: 'modals.editServer.realmlistRefused' };
  return { message: typeof message === 'string' && message ? message : null };
}

const EMPTY: EditServerState = {
  name: '',
  logo: null,
  preview: DEFAULT_IMAGE,
  clientType: 'default',
  expansion: '',
  executable: '',
  gameDir: '',
  realmlist: '',
  locale: '',
  result: null,
  allowed: true,
  checking: false,
  saving: false,
  writeError: null,
  confirmDelete: false,
  serverKey: null,
};

// A check's answer for one path, kept while the expansion and client type stay the same.
interface PathAnswer {
  result: ExecutableCheck;
  allowed: boolean;
  locale: string;
}

export class EditServerModel {
  state: EditServerState = EMPTY;
  private server: ServerRecord | null = null;
  private savedPath = '';
  // The stored path counts as checked only with the expansion it was stored with: once the
  // expansion changes, it is checked again like any other path.
  private savedPathTrusted = false;
  private answers = new Map<string, PathAnswer>();
  private running = new Set<string>();
  // Moves on when the dialog opens again or the expansion changes: older checks then answer nothing.
  private generation = 0;
  private listeners = new Set<() => void>();

  constructor(private readonly deps: EditServerDeps) {}

  // Bound once, so React keeps one subscription for the dialog's life.
  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  readonly getState = () => this.state;

  private set(patch: Partial<EditServerState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
  }

  private isStoredPath(path: string): boolean {
    return this.savedPathTrusted && path === this.savedPath;
  }

  // The stored path needs no new check until the expansion changes; any other path only once its own
  // check answered.
  private pathIsChecked(): boolean {
    const exe = this.state.executable;
    return this.isStoredPath(exe) || this.answers.has(exe);
  }

  // What the dialog shows for a path: its answer when one came, as at opening for the stored path.
  private shownFor(path: string): Partial<EditServerState> {
    const gameDir = path ? this.deps.pathDirname(path) : '';
    const checking = this.running.has(path);
    const known = this.answers.get(path);
    if (known) return { gameDir, result: known.result, allowed: known.allowed, locale: known.locale, checking };
    return { gameDir, result: null, allowed: this.isStoredPath(path), locale: '', checking };
  }

  get canSave(): boolean {
    const s = this.state;
    return s.allowed && !s.saving && !(s.checking && !this.isStoredPath(s.executable)) && this.pathIsChecked();
  }

  open(server: ServerRecord): void {
    this.server = server;
    this.forgetChecks();
    const version = String(server.s_version ?? '');
    const classic = version.toLowerCase().endsWith('-classic');
    const exe = this.deps.pathNormalize(String(server.s_path ?? ''));
    const expansion = classic ? version.slice(0, -'-classic'.length) : version;
    this.savedPath = exe;
    this.savedPathTrusted = true;
    this.state = {
      ...EMPTY,
      name: String(server.s_name ?? ''),
      preview: server.s_image || DEFAULT_IMAGE,
      clientType: classic ? 'classic' : 'default',
      expansion,
      executable: exe,
      gameDir: exe ? this.deps.pathDirname(exe) : '',
      realmlist: String(server.s_realmlist ?? ''),
      serverKey: serverKeyOf(server),
    };
    this.set({});
    if (exe && expansion) void this.check(exe.split('//').join('/'), exe, !server.s_realmlist);
  }

  private forgetChecks(): void {
    this.generation++;
    this.answers.clear();
    this.running.clear();
  }

  setName(name: string): void {
    this.set({ name });
  }

  setLogo(logo: File | null, preview: string): void {
    this.set({ logo, preview });
  }

  setRealmlist(realmlist: string): void {
    this.set({ realmlist });
  }

  setExpansion(expansion: string): void {
    this.forgetChecks();
    this.savedPathTrusted = false;
    this.set({ expansion, result: null, realmlist: '', executable: '', gameDir: '', allowed: false, checking: false });
  }

  // Typing checks nothing yet: a path not checked before waits for its check to save.
  typePath(text: string): void {
    this.set({ executable: text, ...this.shownFor(text) });
  }

  // A path typed (on leaving the field or Enter) or chosen with the file chooser.
  async usePath(exe: string): Promise<void> {
    if (!exe) return;
    if (!this.state.expansion) {
      this.set({ result: { isValid: false, messageKey: '', text: NO_EXPANSION_TEXT, allowConfirm: false, canCreateFolders: false } });
      return;
    }
    this.set({ executable: exe, ...this.shownFor(exe) });
    if (this.answers.has(exe) || this.running.has(exe)) return;
    await this.check(exe, exe, true);
  }

  private async check(checkPath: string, shownPath: string, fillRealmlist: boolean): Promise<void> {
    const generation = this.generation;
    const current = () => generation === this.generation;
    const shown = () => current() && this.state.executable === shownPath;
    const { expansion, clientType } = this.state;
    this.running.add(shownPath);
    if (shown()) this.set({ checking: true });
    try {
      const result = await this.deps.checkExecutable(checkPath, expansion, clientType);
      if (!current()) return;
      const answer: PathAnswer = { result, allowed: result.isValid || result.allowConfirm, locale: '' };
      this.answers.set(shownPath, answer);
      if (shown()) this.set({ result, allowed: answer.allowed, locale: '' });
      if (answer.allowed && clientType === 'default') {
        const found = await this.deps.detectRealmlist(this.deps.pathDirname(checkPath), expansion);
        if (!current()) return;
        answer.locale = found.locale;
        if (shown()) this.set(fillRealmlist ? { locale: found.locale, realmlist: found.realmlist } : { locale: found.locale });
      }
    } catch (error) {
      console.error('Error validating existing path and loading realmlist:', error);
    } finally {
      if (current()) {
        this.running.delete(shownPath);
        if (shown()) this.set({ checking: false });
      }
    }
  }

  // "Use this file anyway" for a check that lets the user go on.
  confirmAnyway(): void {
    if (!this.state.result?.allowConfirm || !this.pathIsChecked()) return;
    const known = this.answers.get(this.state.executable);
    if (known) known.allowed = true;
    this.set({ allowed: true });
  }

  async save(): Promise<void> {
    const s = this.state;
    const server = this.server;
    if (!server || !s.name.trim() || !s.expansion || !s.executable) return this.deps.toast('toasts.fillAllRequiredFields', 'danger');
    if (!this.canSave) return;
    this.set({ saving: true, writeError: null });
    try {
      const d = this.deps;
      const exe = d.pathToStorage(s.executable);
      const dir = d.pathToStorage(d.pathDirname(s.executable));
      const cleaned = cleanRealmlist(s.realmlist);
      const removeLogo = !s.logo && isDefaultImage(s.preview);
      if (s.clientType === 'default' && s.gameDir && cleaned) {
        try {
          await d.writeRealmlist(s.gameDir, s.locale, cleaned, s.expansion === 'legion');
        } catch (error) {
          // The record keeps its old value: saving a value the game files refused would hide it.
          console.error('Error updating realmlist on disk:', error);
          this.set({ writeError: writeErrorOf(error) });
          return;
        }
      }
      const unchanged = exe === d.pathToStorage(String(server.s_path ?? ''));
      await d.updateServer(
        {
          ...server,
          s_name: s.name.trim(),
          s_version: s.clientType === 'classic' ? `${s.expansion}-classic` : s.expansion,
          s_path: exe,
          s_dir: unchanged && server.s_dir ? server.s_dir : dir,
          s_realmlist: cleaned,
        },
        { logoFile: s.logo, removeLogo },
      );
      d.toast('toasts.serverUpdatedSuccessfully', 'success');
      d.onSaved();
    } catch (error) {
      console.error('Error updating server:', error);
      this.deps.toast('toasts.errorOccurred', 'danger');
    } finally {
      this.set({ saving: false });
    }
  }

  askDelete(): void {
    this.set({ confirmDelete: true });
  }

  cancelDelete(): void {
    this.set({ confirmDelete: false });
  }

  async confirmDelete(hasUser: boolean): Promise<void> {
    this.set({ confirmDelete: false });
    const id = this.server?.s_id;
    if (!id || !hasUser) return this.deps.toast('modals.editServer.invalidServerOrUser', 'danger');
    try {
      await this.deps.deleteServer(id);
      this.deps.toast('modals.editServer.serverDeleted', 'success');
      this.deps.onDeleted();
    } catch (error) {
      console.error('Error deleting server:', error);
      this.deps.toast('modals.editServer.failedToDeleteServer', 'danger');
    }
  }
}
