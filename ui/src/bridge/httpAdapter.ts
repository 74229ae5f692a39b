// Sends the page's HTTP library traffic through the native http_request command.
import axios, { AxiosError, type AxiosAdapter, type AxiosResponse, type InternalAxiosRequestConfig } from 'axios';
import { BACKEND_URL } from '../generated/buildSettings';
import { base64ToBytes, binaryToBytes, bytesToArrayBuffer, bytesToBase64, isBinaryLike, utf8ToBase64 } from './base64';
import { commands, type HttpProxyResponse } from './commands';
import { errorMessage } from './errors';

export interface EncodedBody {
  body?: string;
  bodyEncoding?: 'utf8' | 'base64';
  contentType?: string;
  // True when contentType must replace the request's own (multipart boundary).
  replaceContentType?: boolean;
}

export async function encodeRequestBody(data: unknown): Promise<EncodedBody> {
  if (data === undefined || data === null || data === '') return {};
  if (typeof data === 'string') return { body: data, bodyEncoding: 'utf8' };
  if (data instanceof URLSearchParams) {
    return { body: data.toString(), bodyEncoding: 'utf8', contentType: 'application/x-www-form-urlencoded;charset=utf-8' };
  }
  if (typeof FormData !== 'undefined' && data instanceof FormData) {
    // Let the platform write the multipart body and its boundary.
    const carrier = new Request(BACKEND_URL, { method: 'POST', body: data });
    const bytes = new Uint8Array(await carrier.arrayBuffer());
    const contentType = carrier.headers.get('content-type') ?? undefined;
    return { body: bytesToBase64(bytes), bodyEncoding: 'base64', contentType, replaceContentType: true };
  }
  if (isBinaryLike(data)) return { body: bytesToBase64(await binaryToBytes(data)), bodyEncoding: 'base64' };
  return { body: JSON.stringify(data), bodyEncoding: 'utf8', contentType: 'application/json' };
}

export function flattenHeaders(headers: unknown): Record<string, string> {
  const source =
    headers && typeof (headers as { toJSON?: unknown }).toJSON === 'function'
      ? (headers as { toJSON(): Record<string, unknown> }).toJSON()
      : ((headers ?? {}) as Record<string, unknown>);
  const out: Record<string, string> = {};
  for (const [name, value] of Object.entries(source)) {
    if (value === null || value === undefined || value === false) continue;
    out[name] = Array.isArray(value) ? value.join(', ') : String(value);
  }
  return out;
}

function hasHeader(headers: Record<string, string>, name: string): string | undefined {
  const lower = name.toLowerCase();
  return Object.keys(headers).find((k) => k.toLowerCase() === lower);
}

function tryJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export function decodeResponseData(responseType: string | undefined, response: HttpProxyResponse): unknown {
  const body = response.body ?? '';
  if (response.encoding === 'base64') {
    const bytes = base64ToBytes(body);
    if (responseType === 'arraybuffer') return bytesToArrayBuffer(bytes);
    if (responseType === 'blob') return new Blob([bytesToArrayBuffer(bytes)]);
    const text = new TextDecoder().decode(bytes);
    if (responseType === 'text') return text;
    const contentType = Object.entries(response.headers ?? {}).find(([k]) => k.toLowerCase() === 'content-type')?.[1];
    return contentType?.toLowerCase().includes('json') ? tryJson(text) : text;
  }
  if (responseType === 'blob') return new Blob([body]);
  if (responseType === 'arraybuffer') return bytesToArrayBuffer(new TextEncoder().encode(body));
  if (responseType === 'text' || body === '') return body;
  return tryJson(body);
}

export function effectiveTimeout(timeout: unknown): number {
  return typeof timeout === 'number' && Number.isFinite(timeout) && timeout > 0 ? timeout : 60000;
}

export const nativeHttpAdapter: AxiosAdapter = async (config: InternalAxiosRequestConfig) => {
  const url = axios.getUri(config);
  const encoded = await encodeRequestBody(config.data);
  const headers = flattenHeaders(config.headers);
  if (encoded.contentType) {
    const existing = hasHeader(headers, 'Content-Type');
    if (encoded.replaceContentType) {
      if (existing) delete headers[existing];
      headers['Content-Type'] = encoded.contentType;
    } else if (!existing) {
      headers['Content-Type'] = encoded.contentType;
    }
  }
  if (config.auth?.username) {
    const existing = hasHeader(headers, 'Authorization');
    if (existing) delete headers[existing];
    headers['Authorization'] = `Basic ${utf8ToBase64(`${config.auth.username}:${config.auth.password ?? ''}`)}`;
  }

  let answer: HttpProxyResponse;
  try {
    answer = await commands.http_request({
      url,
      method: (config.method ?? 'GET').toUpperCase(),
      headers,
      body: encoded.body,
      bodyEncoding: encoded.bodyEncoding,
      timeoutMs: effectiveTimeout(config.timeout),
    });
  } catch (rejection) {
    const text = errorMessage(rejection) ?? (typeof rejection === 'object' && rejection !== null
      ? errorMessage({ message: (rejection as { error?: unknown }).error })
      : undefined);
    throw new AxiosError(text ?? 'Network error', AxiosError.ERR_NETWORK, config, {});
  }

  const response: AxiosResponse = {
    data: decodeResponseData(config.responseType, answer),
    status: answer.status,
    statusText: answer.statusText ?? '',
    headers: answer.headers ?? {},
    config,
    request: {},
  };
  const accepted = config.validateStatus ? config.validateStatus(response.status) : response.status >= 200 && response.status < 300;
  if (!accepted) {
    throw new AxiosError(
      `Request failed with status code ${response.status}`,
      response.status >= 500 ? AxiosError.ERR_BAD_RESPONSE : AxiosError.ERR_BAD_REQUEST,
      config,
      {},
      response,
    );
  }
  return response;
};

// Installs the transport on the default instance, which every page module shares.
export function installHttpAdapter(instance = axios): void {
  instance.defaults.adapter = nativeHttpAdapter;
}
