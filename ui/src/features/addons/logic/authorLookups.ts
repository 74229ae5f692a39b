// Poster look-ups for author names and avatars: at most 3 at once, answers handed over together
// every 100 ms, and a failure not asked again for 10 minutes.
export const AUTHOR_LOOKUPS_AT_ONCE = 3;
export const AUTHOR_BATCH_MS = 100;
export const AUTHOR_FAILURE_MEMORY_MS = 600_000;

export type AuthorAnswer = { name: string; avatar: string } | { failed: true };

export interface AuthorLookupDeps {
  fetchUser: (id: string) => Promise<{ display_name?: string; avatar_url?: string }>;
  onBatch: (answers: Record<string, AuthorAnswer>) => void;
  now?: () => number;
}

export class AuthorLookups {
  private running = 0;
  private readonly waiting: string[] = [];
  private readonly asked = new Set<string>();
  private readonly failedAt = new Map<string, number>();
  private pending: Record<string, AuthorAnswer> = {};
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly deps: AuthorLookupDeps) {}

  ask(id: string): void {
    const failed = this.failedAt.get(id);
    if (!id || this.asked.has(id) || (failed !== undefined && this.now() - failed < AUTHOR_FAILURE_MEMORY_MS)) return;
    this.asked.add(id);
    this.waiting.push(id);
    this.pump();
  }

  dispose(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.waiting.length = 0;
  }

  private now() {
    return (this.deps.now ?? Date.now)();
  }

  private pump(): void {
    while (this.running < AUTHOR_LOOKUPS_AT_ONCE && this.waiting.length > 0) {
      const id = this.waiting.shift()!;
      this.running++;
      this.deps
        .fetchUser(id)
        .then((u) => this.hand(id, { name: u.display_name || '', avatar: u.avatar_url || '' }))
        .catch(() => {
          this.failedAt.set(id, this.now());
          this.asked.delete(id);
          this.hand(id, { failed: true });
        })
        .finally(() => {
          this.running--;
          this.pump();
        });
    }
  }

  private hand(id: string, answer: AuthorAnswer): void {
    this.pending[id] = answer;
    this.timer ??= setTimeout(() => {
      this.timer = null;
      const batch = this.pending;
      this.pending = {};
      this.deps.onBatch(batch);
    }, AUTHOR_BATCH_MS);
  }
}
