// Export codes: base64 of the JSON array of positive addon ids.
export const MAX_IMPORT_IDS = 200;

const positiveIds = (list: readonly unknown[]) => list.map((v) => Number(v)).filter((n) => Number.isFinite(n) && n > 0);

function toBase64(text: string): string {
  return btoa(String.fromCharCode(...new TextEncoder().encode(text)));
}

function fromBase64(code: string): string {
  const bin = atob(code);
  return new TextDecoder().decode(Uint8Array.from(bin, (c) => c.charCodeAt(0)));
}

export function makeExportCode(ids: readonly unknown[]): string {
  return toBase64(JSON.stringify(positiveIds(ids)));
}

export class InvalidCodeError extends Error {
  constructor() {
    super('Invalid code');
  }
}

// Throws InvalidCodeError for anything but a non-empty array of positive ids (at most 200).
export function parseExportCode(code: string): number[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(fromBase64(code.trim()));
  } catch {
    throw new InvalidCodeError();
  }
  if (!Array.isArray(parsed)) throw new InvalidCodeError();
  const ids = positiveIds(parsed);
  if (ids.length === 0 || ids.length > MAX_IMPORT_IDS) throw new InvalidCodeError();
  return ids;
}
