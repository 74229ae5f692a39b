// Records from outside the page (backend, CurseForge, files the user or an addon can edit) are
// checked where they enter: a member of the wrong type is coerced when that is plain (a number
// where text is expected) and dropped otherwise, so no page meets an object where it reads text.
// Members the shape does not name pass through unchanged; null stays null.

export type Field =
  | 'text'
  | 'number'
  | 'textOrNumber'
  | 'bool'
  | 'list'
  | 'object'
  | 'rendered'
  | ((value: unknown) => unknown);

export type Shape = Record<string, Field>;

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

export function asText(value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  return finite(value) ? String(value) : undefined;
}

function conformField(field: Field, value: unknown): unknown {
  switch (field) {
    case 'text':
      return asText(value);
    case 'number':
      if (finite(value)) return value;
      return typeof value === 'string' && value.trim() !== '' && Number.isFinite(Number(value)) ? Number(value) : undefined;
    case 'textOrNumber':
      return typeof value === 'string' || finite(value) ? value : undefined;
    case 'bool':
      return typeof value === 'boolean' ? value : undefined;
    case 'list':
      return Array.isArray(value) ? value : undefined;
    case 'object':
      return isRecord(value) ? value : undefined;
    case 'rendered': {
      // Text, or an object whose `rendered` member holds the text.
      if (!isRecord(value)) return asText(value);
      const rendered = asText(value.rendered);
      return rendered === undefined ? undefined : { ...value, rendered };
    }
    default:
      return field(value);
  }
}

export function conform<T>(raw: Record<string, unknown>, shape: Shape): T {
  const out: Record<string, unknown> = { ...raw };
  for (const [key, field] of Object.entries(shape)) {
    if (!(key in out) || out[key] === null || out[key] === undefined) continue;
    const value = conformField(field, out[key]);
    if (value === undefined) delete out[key];
    else out[key] = value;
  }
  return out as T;
}

// A list member as a list of the entries that conform (entries that do not are dropped).
export function listOf(entry: (value: unknown) => unknown): (value: unknown) => unknown[] | undefined {
  return (value) => (Array.isArray(value) ? value.map(entry).filter((v) => v !== undefined) : undefined);
}

// An object member conformed to its own shape.
export function objectOf(shape: Shape): (value: unknown) => Record<string, unknown> | undefined {
  return (value) => (isRecord(value) ? conform(value, shape) : undefined);
}

// An identity that must be a positive whole number (a number, or its decimal text).
export function positiveId(value: unknown): number | null {
  const n = typeof value === 'string' && /^\s*\d+\s*$/.test(value) ? Number(value) : value;
  return finite(n) && Number.isInteger(n) && n > 0 ? n : null;
}
