// Export codes: base64 of the JSON array of positive addon ids. Export and import honour one bound,
// so every code the export makes can be imported again.
export const MAX_CODE_IDS = 200;

const positiveIds = (list: readonly unknown[]) => list.map((v) => Number(v)).filter((n) => Number.isFinite(n) && n > 0);

function toBase64(text: string): string {
  return btoa(String.fromCharCode(...new TextEncoder().encode(text)));
}

function fromBase64(code: string): string {
  const bin = atob(code);
  return new TextDecoder().decode(Uint8Array.from(bin, (c) => c.charCodeAt(0)));
}

export class InvalidCodeError extends Error {
  constructor() {
    super('Invalid code');
  }
}

// A code, or a choice for one, naming more ids than one code holds.
export class TooManyIdsError extends Error {
  constructor(readonly count: number) {
    super(`A code holds at most ${MAX_CODE_IDS} addons, not ${count}`);
  }
}

// Throws TooManyIdsError rather than make a code the import would refuse.
export function makeExportCode(ids: readonly unknown[]): string {
  const list = positiveIds(ids);
  if (list.length > MAX_CODE_IDS) throw new TooManyIdsError(list.length);
  return toBase64(JSON.stringify(list));
}

// Throws InvalidCodeError for anything but a non-empty array of positive ids, and TooManyIdsError
// for more of them than one code holds.
export function parseExportCode(code: string): number[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(fromBase64(code.trim()));
  } catch {
    throw new InvalidCodeError();
  }
  if (!Array.isArray(parsed)) throw new InvalidCodeError();
  const ids = positiveIds(parsed);
  if (ids.length === 0) throw new InvalidCodeError();
  if (ids.length > MAX_CODE_IDS) throw new TooManyIdsError(ids.length);
  return ids;
}

// The export dialog's choice after a click on `item`: taken off when chosen, else added while the
// choice is below the bound.
export function toggleExportChoice<T>(chosen: readonly T[], item: T): T[] {
  if (chosen.includes(item)) return chosen.filter((x) => x !== item);
  return chosen.length < MAX_CODE_IDS ? [...chosen, item] : [...chosen];
}
