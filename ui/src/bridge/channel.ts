// The only module that touches the object the window shell injects into the page.
export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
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
  return typeof window === 'undefined' ? undefined : window.__KESTROVA__;
}

function requireChannel(): ShellChannel {
  const channel = shellChannel();
  // Same shape as the shell's own refusals: plain text.
  if (!channel) throw 'Native shell is not available';
  return channel;
}

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    const channel = requireChannel();
    return (args === undefined ? channel.invoke(cmd) : channel.invoke(cmd, args)) as Promise<T>;
  } catch (refusal) {
    return Promise.reject(refusal);
  }
}

export function listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<() => void> {
  try {
    return requireChannel().listen(event, handler as (e: ShellEvent) => void);
  } catch (refusal) {
    return Promise.reject(refusal);
  }
}
