// Forwards the page's console lines to the developer log.
const METHODS = ['log', 'info', 'debug', 'warn', 'error'] as const;
const NOISE = ['cross-origin-opener-policy', "blocked script execution in 'about:blank'", 'allow-scripts'];

export function formatConsoleArg(value: unknown): string {
  if (value === undefined) return 'undefined';
  if (value === null) return 'null';
  if (value instanceof Error) return String(value);
  if (typeof value === 'object') {
    try {
      const json = JSON.stringify(value);
      return json === undefined ? String(value) : json;
    } catch {
      return String(value);
    }
  }
  return String(value);
}

export function formatConsoleLine(args: unknown[]): string {
  return args.map(formatConsoleArg).join(' ');
}

export function isConsoleNoise(line: string): boolean {
  const lower = line.toLowerCase();
  return NOISE.some((n) => lower.includes(n));
}

interface PatchedGlobal {
  __kestrovaConsolePatched?: boolean;
}

export function patchConsole(
  send: (level: string, message: string) => void,
  target: Console = console,
  marks: PatchedGlobal = globalThis as PatchedGlobal,
): void {
  if (marks.__kestrovaConsolePatched) return;
  marks.__kestrovaConsolePatched = true;
  let forwarding = false;
  for (const method of METHODS) {
    const previous = target[method].bind(target);
    target[method] = (...args: unknown[]) => {
      previous(...args);
      // A line logged while forwarding (by the sender itself) is never sent again.
      if (forwarding) return;
      const line = formatConsoleLine(args);
      if (isConsoleNoise(line)) return;
      forwarding = true;
      try {
        send(method, line);
      } catch {
        // Forwarding is best effort.
      } finally {
        forwarding = false;
      }
    };
  }
}
