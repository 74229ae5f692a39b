// A stand-in for the window shell's injected object: scripted command answers, recorded calls,
// and events that tests can emit.
import type { ShellChannel, ShellEvent } from '../bridge/channel';

export type FakeHandler = (args: Record<string, unknown>) => unknown;

export interface FakeShell {
  calls: Array<{ cmd: string; args: Record<string, unknown> | undefined }>;
  handlers: Map<string, FakeHandler>;
  emit(event: string, payload: unknown): void;
  listeners(event: string): number;
  callsOf(cmd: string): Array<Record<string, unknown> | undefined>;
}

// Throwing from a handler rejects with the thrown value, like the real channel does.
export function installFakeShell(handlers: Record<string, FakeHandler> = {}): FakeShell {
  const table = new Map(Object.entries(handlers));
  const subscriptions = new Map<string, Set<(e: ShellEvent) => void>>();
  let nextId = 1;
  const calls: FakeShell['calls'] = [];

  const channel: ShellChannel = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const handler = table.get(cmd);
      if (!handler) {
        return Promise.reject({ code: 'NOT_IMPLEMENTED', message: `Command ${cmd} is not implemented yet` });
      }
      try {
        return Promise.resolve(handler(args ?? {}));
      } catch (thrown) {
        return Promise.reject(thrown);
      }
    },
    listen(event, handler) {
      calls.push({ cmd: 'plugin:event|listen', args: { event } });
      const refusal = table.get('plugin:event|listen');
      if (refusal) {
        try {
          refusal({ event });
        } catch (thrown) {
          return Promise.reject(thrown);
        }
      }
      let set = subscriptions.get(event);
      if (!set) subscriptions.set(event, (set = new Set()));
      set.add(handler);
      return Promise.resolve(() => {
        subscriptions.get(event)?.delete(handler);
      });
    },
  };
  window.__KESTROVA__ = channel;

  return {
    calls,
    handlers: table,
    emit(event, payload) {
      for (const h of [...(subscriptions.get(event) ?? [])]) h({ event, id: nextId++, payload });
    },
    listeners(event) {
      return subscriptions.get(event)?.size ?? 0;
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
  };
}

export function removeFakeShell(): void {
  delete window.__KESTROVA__;
}
