// The only module that touches the shell's injected object.
export interface ShellEvent {
  event: string;
  id: number;
  payload: unknown;
}

export interface ShellChannel {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: ShellEvent) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __KESTROVA__?: ShellChannel;
  }
}

export function shellChannel(): ShellChannel | undefined {
  return window.__KESTROVA__;
}
