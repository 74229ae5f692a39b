// Refreshes of My Addons overlap (a toggle, an install and the refresh button each start one);
// only the latest one's answers reach the page, so an older read never replaces a newer one.
import type { InstalledClassicMap } from '../../engine/classic';

export interface ClassicRefreshSeams {
  read(): Promise<InstalledClassicMap>;
  checkUpdates(installed: InstalledClassicMap): Promise<Set<string>>;
  showInstalled(installed: InstalledClassicMap): void;
  showUpdates(updates: Set<string>): void;
}

export class ClassicRefresher {
  private latest = 0;
  private current: Promise<void> = Promise.resolve();

  // A refresh overtaken by a newer one settles with the newer one, so its caller sees the page as
  // that one leaves it.
  refresh(seams: ClassicRefreshSeams): Promise<void> {
    const turn = ++this.latest;
    const run = this.run(turn, seams);
    this.current = run;
    return run;
  }

  private async run(turn: number, seams: ClassicRefreshSeams): Promise<void> {
    const installed = await seams.read();
    if (turn !== this.latest) return this.current;
    seams.showInstalled(installed);
    const updates = await seams.checkUpdates(installed);
    if (turn !== this.latest) return this.current;
    seams.showUpdates(updates);
  }
}
