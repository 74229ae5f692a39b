import axios, { AxiosError } from 'axios';
import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, removeFakeShell } from '../test/fakeShell';
import { decodeResponseData, encodeRequestBody, nativeHttpAdapter } from './httpAdapter';

afterEach(removeFakeShell);

function client() {
  return axios.create({ adapter: nativeHttpAdapter, baseURL: 'https://kestrova.app/wp-json' });
}

function answering(response: Partial<{ status: number; statusText: string; headers: Record<string, string>; body: string; encoding: string }>) {
  return installFakeShell({
    http_request: () => ({ status: 200, statusText: 'OK', headers: {}, body: '', encoding: 'utf8', ...response }),
  });
}

describe('encodeRequestBody', () => {
  it.each<[string, unknown, Record<string, unknown>]>([
    ['nothing', undefined, {}],
    ['empty text', '', {}],
    ['text', 'a=1', { body: 'a=1', bodyEncoding: 'utf8' }],
    ['search params', new URLSearchParams({ a: '1', b: 'x y' }),
      { body: 'a=1&b=x+y', bodyEncoding: 'utf8', contentType: 'application/x-www-form-urlencoded;charset=utf-8' }],
    ['bytes', new Uint8Array([1, 2, 3]), { body: 'AQID', bodyEncoding: 'base64' }],
    ['buffer', new Uint8Array([255]).buffer, { body: '/w==', bodyEncoding: 'base64' }],
    ['blob', new Blob(['hi']), { body: 'aGk=', bodyEncoding: 'base64' }],
    ['object', { a: [1] }, { body: '{"a":[1]}', bodyEncoding: 'utf8', contentType: 'application/json' }],
  ])('%s', async (_name, data, expected) => {
    expect(await encodeRequestBody(data)).toEqual(expected);
  });

  it('writes form data as a multipart body with its boundary', async () => {
    const form = new FormData();
    form.append('field', 'value');
    const encoded = await encodeRequestBody(form);
    expect(encoded.bodyEncoding).toBe('base64');
    expect(encoded.replaceContentType).toBe(true);
    const boundary = /boundary=(.+)$/.exec(encoded.contentType ?? '')?.[1];
    expect(boundary).toBeTruthy();
    const text = atob(encoded.body!);
    expect(text).toContain(`--${boundary}`);
    expect(text).toContain('name="field"');
    expect(text).toContain('value');
  });
});

describe('nativeHttpAdapter', () => {
  it('sends the full URL, upper-case method, flattened headers and the body', async () => {
    const shell = answering({ body: '{"ok":true}', headers: { 'content-type': 'application/json' } });
    const res = await client().post('/wp/v2/x', { a: 1 }, {
      params: { q: 'a b' },
      headers: { 'X-List': ['a', 'b'] as unknown as string, 'X-Off': false as unknown as string },
      auth: { username: 'u', password: 'p' },
    });
    expect(res.data).toEqual({ ok: true });
    const sent = shell.callsOf('http_request')[0]!;
    expect(sent.url).toBe('https://kestrova.app/wp-json/wp/v2/x?q=a+b');
    expect(sent.method).toBe('POST');
    expect(sent.body).toBe('{"a":1}');
    expect(sent.bodyEncoding).toBe('utf8');
    const headers = sent.headers as Record<string, string>;
    expect(headers['X-List']).toBe('a, b');
    expect('X-Off' in headers).toBe(false);
    expect(headers['Authorization']).toBe(`Basic ${btoa('u:p')}`);
    expect(headers['Content-Type']).toMatch(/^application\/json/);
  });

  it.each([
    [0, 60000],
    [Number.NaN, 60000],
    [1500, 1500],
  ])('time-out %s is sent as %s', async (timeout, expected) => {
    const shell = answering({});
    await client().get('/x', { timeout });
    expect(shell.callsOf('http_request')[0]!.timeoutMs).toBe(expected);
  });

  it.each([
    [404, 'ERR_BAD_REQUEST'],
    [499, 'ERR_BAD_REQUEST'],
    [500, 'ERR_BAD_RESPONSE'],
    [503, 'ERR_BAD_RESPONSE'],
  ])('status %s fails as %s', async (status, code) => {
    answering({ status, body: 'no' });
    const error = (await client().get('/x').catch((e: unknown) => e)) as AxiosError;
    expect(error).toBeInstanceOf(AxiosError);
    expect(error.message).toBe(`Request failed with status code ${status}`);
    expect(error.code).toBe(code);
    expect(error.response?.status).toBe(status);
  });

  it("accepts what the request's own status test accepts", async () => {
    answering({ status: 404, body: 'gone' });
    const res = await client().get('/x', { validateStatus: () => true });
    expect(res.status).toBe(404);
    expect(res.data).toBe('gone');
  });

  it.each<[string, unknown, string]>([
    ['message', { code: 'HOST_NOT_ALLOWED', message: 'Host is not allowed' }, 'Host is not allowed'],
    ['error member', { error: 'timed out' }, 'timed out'],
    ['plain text', 'Command http_request not found', 'Command http_request not found'],
    ['nothing usable', {}, 'Network error'],
  ])('a failed command becomes a network error (%s)', async (_name, rejection, message) => {
    installFakeShell({
      http_request: () => {
        throw rejection;
      },
    });
    const error = (await client().get('/x').catch((e: unknown) => e)) as AxiosError;
    expect(error.code).toBe('ERR_NETWORK');
    expect(error.message).toBe(message);
  });
});

describe('decodeResponseData', () => {
  const b64 = btoa('{"a":1}');
  it.each<[string, string | undefined, { body: string; encoding: 'utf8' | 'base64'; headers?: Record<string, string> }, unknown]>([
    ['utf8 json by default', undefined, { body: '{"a":1}', encoding: 'utf8' }, { a: 1 }],
    ['utf8 not json stays text', undefined, { body: 'plain', encoding: 'utf8' }, 'plain'],
    ['utf8 as text', 'text', { body: '{"a":1}', encoding: 'utf8' }, '{"a":1}'],
    ['empty body', 'json', { body: '', encoding: 'utf8' }, ''],
    ['base64 json content type', undefined, { body: b64, encoding: 'base64', headers: { 'content-type': 'application/json' } }, { a: 1 }],
    ['base64 other content type stays text', undefined, { body: b64, encoding: 'base64', headers: { 'content-type': 'image/png' } }, '{"a":1}'],
    ['base64 as text', 'text', { body: b64, encoding: 'base64', headers: { 'content-type': 'application/json' } }, '{"a":1}'],
  ])('%s', (_name, responseType, response, expected) => {
    expect(decodeResponseData(responseType, { status: 200, statusText: 'OK', headers: {}, ...response })).toEqual(expected);
  });

  it('gives bytes for arraybuffer and blob', async () => {
    const buf = decodeResponseData('arraybuffer', { status: 200, statusText: '', headers: {}, body: 'AP8=', encoding: 'base64' });
    expect([...new Uint8Array(buf as ArrayBuffer)]).toEqual([0, 255]);
    const blob = decodeResponseData('blob', { status: 200, statusText: '', headers: {}, body: 'hé', encoding: 'utf8' }) as Blob;
    expect(await blob.text()).toBe('hé');
  });
});
