// The error record every native command rejects with.
export interface CommandError {
  code: string;
  message: string;
  path?: string;
  blockerType?: string;
}

export class NativeError extends Error {
  declare code?: string;
  declare path?: string;
  declare blockerType?: string;

  constructor(message: string) {
    super(message);
    this.name = 'NativeError';
  }
}

export function isCommandError(value: unknown): value is CommandError {
  return typeof value === 'object' && value !== null && typeof (value as { code?: unknown }).code === 'string';
}

function field(record: Record<string, unknown>, key: string): string | undefined {
  const v = record[key];
  if (v === undefined || v === null || v === '') return undefined;
  return String(v);
}

// A rejection of the channel becomes a page error: objects are taken as CommandError,
// anything else (the shell's plain-text refusals) becomes the message.
export function toNativeError(rejection: unknown): NativeError {
  const record: Record<string, unknown> =
    typeof rejection === 'object' && rejection !== null
      ? (rejection as Record<string, unknown>)
      : { message: String(rejection) };
  const error = new NativeError(field(record, 'message') ?? field(record, 'code') ?? 'Native request failed');
  const code = field(record, 'code');
  const path = field(record, 'path');
  const blockerType = field(record, 'blockerType');
  if (code !== undefined) error.code = code;
  if (path !== undefined) error.path = path;
  if (blockerType !== undefined) error.blockerType = blockerType;
  return error;
}

export function errorMessage(value: unknown): string | undefined {
  if (typeof value === 'string') return value || undefined;
  if (typeof value === 'object' && value !== null) {
    const m = (value as { message?: unknown }).message;
    if (typeof m === 'string' && m) return m;
  }
  return undefined;
}
