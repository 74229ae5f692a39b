// The game modifications dialog's state and actions, free of React. Every change reads Config.wtf,
// rewrites one line and writes the file back; the changes run one after another, so each reads what
// the one before it wrote and two quick switches both end up in the file.
import { SWITCH_VALUES, readModSettings, rewriteSetting, screenshotValue, type ModSettingName, type ModSettings } from '../game/configWtf';

export type SwitchName = 'ffxDeath' | 'ffxGlow' | 'checkAddonVersion';

export const SWITCH_FIELDS: Record<SwitchName, 'deathEffects' | 'glowEffects' | 'allowOutdatedAddons'> = {
  ffxDeath: 'deathEffects',
  ffxGlow: 'glowEffects',
  checkAddonVersion: 'allowOutdatedAddons',
};

// Texts are keys of the string table with their parameters; the view translates them.
export interface ModificationsError {
  key: string;
  params?: Record<string, string>;
}

export interface ModificationsState {
  loading: boolean;
  settings: ModSettings | null;
  error: ModificationsError | null;
}

export interface ModificationsFiles {
  fileExists(path: string): Promise<boolean>;
  readFile(path: string): Promise<string>;
  overwriteFile(path: string, text: string): Promise<unknown>;
}

const CONFIG_NOT_FOUND: ModificationsError = { key: 'modals.modifications.configNotFound' };

// Config.wtf vanished while the dialog was open: the user is told so, not that the write failed.
class MissingConfig extends Error {}

const EMPTY: ModificationsState = { loading: false, settings: null, error: null };

export class ModificationsModel {
  state: ModificationsState = EMPTY;
  private configPath = '';
  // Reads and writes of Config.wtf, in the order they were asked for.
  private lane: Promise<unknown> = Promise.resolve();
  // Moves on at each opening: answers of an earlier opening no longer change what is shown.
  private generation = 0;
  private listeners = new Set<() => void>();

  constructor(private readonly files: ModificationsFiles) {}

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  readonly getState = () => this.state;

  private set(patch: Partial<ModificationsState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
  }

  private queue<T>(task: () => Promise<T>): Promise<T> {
    const run = this.lane.then(task);
    this.lane = run.catch(() => undefined);
    return run;
  }

  // Read after any change still being written, so the dialog opens on what the file holds.
  open(configPath: string): Promise<void> {
    const generation = ++this.generation;
    this.configPath = configPath;
    this.state = EMPTY;
    this.set({ loading: true });
    const live = () => generation === this.generation;
    return this.queue(async () => {
      try {
        if (!(await this.files.fileExists(configPath))) {
          if (live()) this.set({ error: CONFIG_NOT_FOUND });
          return;
        }
        const text = await this.files.readFile(configPath);
        if (live()) this.set({ settings: readModSettings(text) });
      } catch (e) {
        console.error('Error reading Config.wtf:', e);
        if (live()) this.set({ error: { key: 'modals.modifications.failedToRead' } });
      } finally {
        if (live()) this.set({ loading: false });
      }
    });
  }

  close(): void {
    this.generation++;
  }

  private write(name: ModSettingName, value: string): Promise<void> {
    const configPath = this.configPath;
    return this.queue(async () => {
      if (!(await this.files.fileExists(configPath))) throw new MissingConfig('WTF folder or Config.wtf file does not exist. Please launch the game at least once before making modifications.');
      const text = await this.files.readFile(configPath);
      await this.files.overwriteFile(configPath, rewriteSetting(text, name, value));
    });
  }

  // The switch shows the new value once the file holds it.
  async toggle(name: SwitchName, on: boolean): Promise<void> {
    const generation = this.generation;
    try {
      await this.write(name, on ? SWITCH_VALUES[name].on : SWITCH_VALUES[name].off);
      if (generation === this.generation && this.state.settings) this.set({ settings: { ...this.state.settings, [SWITCH_FIELDS[name]]: on } });
    } catch (e) {
      console.error(`Error updating ${name}:`, e);
      if (generation === this.generation) this.set({ error: e instanceof MissingConfig ? CONFIG_NOT_FOUND : { key: 'modals.modifications.failedToUpdate', params: { setting: name } } });
    }
  }

  // The choice shows the new value at once, before the write.
  async chooseQuality(highest: boolean): Promise<void> {
    const generation = this.generation;
    if (this.state.settings) this.set({ settings: { ...this.state.settings, screenshotHighest: highest } });
    try {
      await this.write('screenshotQuality', screenshotValue(highest));
    } catch (e) {
      console.error('Error updating screenshotQuality:', e);
      if (generation === this.generation) this.set({ error: e instanceof MissingConfig ? CONFIG_NOT_FOUND : { key: 'modals.modifications.failedToUpdateScreenshot' } });
    }
  }
}
