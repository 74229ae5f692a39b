// GitHub downloads report no bytes: the bar creeps from 10 towards 90 by 2 each second.
export class CreepingProgress {
  private value = 0;
  private timer: ReturnType<typeof setInterval> | undefined;

  constructor(private readonly report: (percent: number) => void) {}

  start(): void {
    this.stop(null);
    this.value = 10;
    this.report(this.value);
    this.timer = setInterval(() => {
      if (this.value >= 90) return;
      this.value += 2;
      this.report(this.value);
    }, 1000);
  }

  stop(finalValue: number | null): void {
    if (this.timer !== undefined) clearInterval(this.timer);
    this.timer = undefined;
    if (finalValue !== null) this.report(finalValue);
  }
}
