import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell } from '../test/fakeShell';
import { patchFetch, shouldRouteNatively } from './fetchPatch';

afterEach(removeFakeShell);

describe('fetch routing', () => {
  it.each([
    ['https://kestrova.app/wp-json/wp/v2/posts', true],
    ['https://api.kestrova.app/x', true],
    ['https://GITHUB.com/o/r', true],
    ['https://raw.githubusercontent.com/o/r/main/x', true],
    ['https://media.forgecdn.net/files/1.zip', true],
    ['https://www.curseforge.com/wow', true],
    ['http://kestrova.app/x', false],
    ['https://evilkestrova.app/x', false],
    ['https://github.com.evil.org/x', false],
    ['https://example.org/', false],
    ['not a url', false],
  ])('%s → native %s', (url, expected) => {
    expect(shouldRouteNatively(url)).toBe(expected);
  });
});

function patched() {
  const own = vi.fn(async (_input?: unknown, _init?: unknown) => new Response('own'));
  const target = { fetch: own as unknown as typeof fetch } as { fetch: typeof fetch; __kestrovaFetchPatched?: boolean };
  patchFetch(target);
  return { target, own };
}

describe('patched fetch', () => {
  it('leaves other hosts to the page fetch', async () => {
    const shell = installFakeShell();
    const { target, own } = patched();
    expect(await (await target.fetch('https://example.org/x')).text()).toBe('own');
    expect(own).toHaveBeenCalledOnce();
    expect(shell.callsOf('http_request')).toHaveLength(0);
  });

  it('hands a Request with a body to the page fetch unused', async () => {
    installFakeShell();
    const { target, own } = patched();
    const request = new Request('https://example.org/upload', { method: 'POST', body: 'data' });
    await target.fetch(request);
    const passed = own.mock.calls[0]![0] as unknown as Request;
    expect(passed.bodyUsed).toBe(false);
    expect(await passed.text()).toBe('data');
  });

  it('sends routed requests through http_request and builds the response', async () => {
    const shell = installFakeShell({
      http_request: () => ({ status: 201, statusText: 'Created', headers: { 'x-a': '1' }, body: 'AP8=', encoding: 'base64' }),
    });
    const { target, own } = patched();
    const res = await target.fetch('https://kestrova.app/x', { method: 'POST', body: 'hi', headers: { 'X-B': '2' } });
    expect(own).not.toHaveBeenCalled();
    expect(res.status).toBe(201);
    expect(res.statusText).toBe('Created');
    expect(res.headers.get('x-a')).toBe('1');
    expect([...new Uint8Array(await res.arrayBuffer())]).toEqual([0, 255]);
    const sent = shell.callsOf('http_request')[0]!;
    expect(sent).toMatchObject({ url: 'https://kestrova.app/x', method: 'POST', body: btoa('hi'), bodyEncoding: 'base64', timeoutMs: 60000 });
    expect((sent.headers as Record<string, string>)['x-b']).toBe('2');
  });

  it('answers a no-content status without a body', async () => {
    installFakeShell({ http_request: () => ({ status: 204, statusText: 'No Content', headers: {}, body: '', encoding: 'utf8' }) });
    const { target } = patched();
    const res = await target.fetch('https://kestrova.app/x', { method: 'DELETE' });
    expect(res.status).toBe(204);
  });

  it('rejects with the command rejection unchanged', async () => {
    const record = { code: 'HOST_NOT_ALLOWED', message: 'no' };
    installFakeShell({
      http_request: () => {
        throw record;
      },
    });
    const { target } = patched();
    await expect(target.fetch('https://github.com/x')).rejects.toBe(record);
  });

  it('rejects with the abort reason at once or when aborted, dropping the later answer', async () => {
    let answer: (v: unknown) => void = () => undefined;
    installFakeShell({ http_request: () => new Promise((r) => (answer = r)) });
    const { target } = patched();

    const already = new AbortController();
    already.abort();
    await expect(target.fetch('https://github.com/x', { signal: already.signal })).rejects.toMatchObject({ name: 'AbortError' });

    const later = new AbortController();
    const pending = target.fetch('https://github.com/x', { signal: later.signal });
    later.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    answer({ status: 200, statusText: 'OK', headers: {}, body: '', encoding: 'utf8' });
  });

  it('calls an aborted request off natively under the id it was sent with', async () => {
    const shell = installFakeShell({
      http_request: () => new Promise(() => undefined),
      'plugin:kestrova-http|cancel_request': () => null,
    });
    const { target } = patched();
    const first = new AbortController();
    const second = new AbortController();
    const pending = target.fetch('https://github.com/a', { signal: first.signal });
    void target.fetch('https://github.com/b', { signal: second.signal }).catch(() => undefined);
    await vi.waitFor(() => expect(shell.callsOf('http_request')).toHaveLength(2));
    const [sentFirst, sentSecond] = shell.callsOf('http_request');
    expect(sentFirst?.requestId).toEqual(expect.any(String));
    expect(sentSecond?.requestId).not.toBe(sentFirst?.requestId);
    expect(shell.callsOf('plugin:kestrova-http|cancel_request')).toHaveLength(0);

    first.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(shell.callsOf('plugin:kestrova-http|cancel_request')).toEqual([{ requestId: sentFirst?.requestId }]);
  });

  it('patches only once', () => {
    const { target } = patched();
    const first = target.fetch;
    patchFetch(target);
    expect(target.fetch).toBe(first);
  });
});
