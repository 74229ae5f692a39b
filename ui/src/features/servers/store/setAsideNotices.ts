// Where unreadable servers lists were kept, for the page to tell the user: a list read before
// anyone listens waits for the first listener.
type Listener = (backupPath: string) => void;

const waiting: string[] = [];
let listener: Listener | null = null;

export function reportSetAside(backupPath: string): void {
  if (listener) listener(backupPath);
  else waiting.push(backupPath);
}

// One listener at a time; answers the function that stops listening.
export function listenForSetAside(next: Listener): () => void {
  listener = next;
  for (const path of waiting.splice(0)) next(path);
  return () => {
    if (listener === next) listener = null;
  };
}
