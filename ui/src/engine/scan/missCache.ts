// Catalogue ids the backend answered with 404, per expansion, not asked again for 30 minutes.
export const MISS_TTL_MS = 1_800_000;

export class CatalogMissCache {
  private readonly entries = new Map<string, number>();

  constructor(private readonly now: () => number = Date.now) {}

  private static key(expansion: string, id: number): string {
    return `${expansion}|${id}`;
  }

  add(expansion: string, id: number): void {
    this.entries.set(CatalogMissCache.key(expansion, id), this.now());
  }

  has(expansion: string, id: number): boolean {
    const key = CatalogMissCache.key(expansion, id);
    const at = this.entries.get(key);
    if (at === undefined) return false;
    if (this.now() - at >= MISS_TTL_MS) {
      this.entries.delete(key);
      return false;
    }
    return true;
  }

  clear(): void {
    this.entries.clear();
  }
}
