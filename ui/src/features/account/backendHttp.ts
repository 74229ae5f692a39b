// The small HTTP seam the account modules use: every request goes through the page's HTTP client,
// whose transport is the native http_request command.
import axios, { type AxiosError, type AxiosResponse } from 'axios';

export interface HttpRequest {
  method: 'GET' | 'POST';
  url: string;
  headers?: Record<string, string>;
  data?: unknown;
  signal?: AbortSignal;
}

export interface HttpAnswer {
  status: number;
  statusText: string;
  data: unknown;
}

export type HttpSend = (request: HttpRequest) => Promise<HttpAnswer>;

const answerOf = (response: AxiosResponse): HttpAnswer => ({ status: response.status, statusText: response.statusText ?? '', data: response.data });

// Any status is an answer; only transport failures reject. A status outside 2xx still takes the
// client's failure path first, where the connection monitor hears of it like any failed request.
export const sendWithAxios: HttpSend = async (request) => {
  try {
    return answerOf(
      await axios.request({
        method: request.method,
        url: request.url,
        headers: request.headers,
        data: request.data,
        signal: request.signal,
      }),
    );
  } catch (error) {
    const response = (error as AxiosError | null)?.response;
    if (response) return answerOf(response);
    throw error;
  }
};

export function isSuccessStatus(status: number): boolean {
  return status >= 200 && status < 300;
}

// A body that is not JSON counts as none.
export function jsonBody(data: unknown): Record<string, unknown> | null {
  let value = data;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : null;
}
