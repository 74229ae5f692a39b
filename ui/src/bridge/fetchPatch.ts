// Routes fetch calls to the service's and the catalogues' hosts through http_request.
import * as settings from '../generated/buildSettings';
import { BACKEND_URL } from '../generated/buildSettings';
import { base64ToBytes, bytesToArrayBuffer, bytesToBase64 } from './base64';
import { invoke } from './channel';
import { commands } from './commands';

function siteDomain(): string {
  try {
    return new URL(BACKEND_URL).hostname.toLowerCase();
  } catch {
    return '';
  }
}

// Site, GitHub web, GitHub user content, CurseForge's two CDNs, CurseForge web. The build
// settings carry the deployed list when they define one, so the native allow-list and this one match.
function configuredDomains(): readonly string[] | undefined {
  const value = (settings as Record<string, unknown>)['FETCH_PATCH_DOMAINS'];
  return Array.isArray(value) && value.every((d) => typeof d === 'string') ? (value as string[]) : undefined;
}

export const FETCH_PATCH_DOMAINS: readonly string[] = (
  configuredDomains() ?? [siteDomain(), 'github.com', 'githubusercontent.com', 'forgecdn.net', 'cursecdn.com', 'curseforge.com']
)
  .map((d) => d.toLowerCase())
  .filter((d) => d !== '');

export function shouldRouteNatively(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol !== 'https:') return false;
  const host = parsed.hostname.toLowerCase();
  return FETCH_PATCH_DOMAINS.some((d) => host === d || host.endsWith(`.${d}`));
}

function requestUrl(input: RequestInfo | URL): string {
  if (input instanceof URL) return input.href;
  if (typeof input === 'string') {
    try {
      return new URL(input, globalThis.location?.href).href;
    } catch {
      return input;
    }
  }
  return input.url;
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

let lastRequestId = 0;

// An aborted fetch calls its native request off, so it leaves its host's queue at once (or stops
// under way) instead of holding a place there until its time-out.
function callOff(requestId: string): void {
  invoke('plugin:kestrova-http|cancel_request', { requestId }).catch(() => undefined);
}

interface PatchedGlobal {
  fetch: typeof fetch;
  __kestrovaFetchPatched?: boolean;
}

export function patchFetch(target: PatchedGlobal = globalThis as unknown as PatchedGlobal): void {
  if (target.__kestrovaFetchPatched) return;
  const ownFetch = target.fetch.bind(target);
  target.__kestrovaFetchPatched = true;

  target.fetch = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    // Decide on the address alone: building a Request from a Request would use up its body.
    if (!shouldRouteNatively(requestUrl(input))) return ownFetch(input, init);
    const request = new Request(input, init);

    const signal = request.signal ?? init?.signal;
    if (signal?.aborted) throw abortReason(signal);

    const headers: Record<string, string> = {};
    request.headers.forEach((value, name) => {
      headers[name] = value;
    });
    let body: string | undefined;
    let bodyEncoding: string | undefined;
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      const bytes = new Uint8Array(await request.arrayBuffer());
      if (bytes.length > 0) {
        body = bytesToBase64(bytes);
        bodyEncoding = 'base64';
      }
    }

    const requestId = signal ? `fetch-${++lastRequestId}` : undefined;
    const native = commands
      .http_request({ url: request.url, method: request.method, headers, body, bodyEncoding, timeoutMs: 60000, requestId })
      .then((answer) => {
        const content =
          NULL_BODY_STATUSES.has(answer.status) || request.method === 'HEAD'
            ? null
            : answer.encoding === 'base64'
              ? bytesToArrayBuffer(base64ToBytes(answer.body))
              : answer.body;
        return new Response(content, { status: answer.status, statusText: answer.statusText, headers: answer.headers });
      });
    if (!signal) return native;

    // An abort settles the call at once and calls the native request off; its answer is dropped.
    return new Promise<Response>((resolve, reject) => {
      const onAbort = () => {
        reject(abortReason(signal));
        if (requestId) callOff(requestId);
      };
      signal.addEventListener('abort', onAbort, { once: true });
      native.then(
        (r) => {
          signal.removeEventListener('abort', onAbort);
          resolve(r);
        },
        (e: unknown) => {
          signal.removeEventListener('abort', onAbort);
          reject(e);
        },
      );
    });
  };
}
