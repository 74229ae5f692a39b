import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HttpAnswer } from '../../account/backendHttp';
import { DEFAULT_IMAGE, accountFolderName, normalizeServerRecord, validateServerId } from './serverRecord';
import { MAX_SERVERS, MAX_SERVERS_FILE_CHARS } from './serverRecordFields';
import { createServersStore, type ServersStoreDeps } from './serversStore';

const ROOT = '/data';
const USER = { id: 7 };
const GUEST = { id: 'guest', isGuest: true };
const DIR = '/data/servers/user-7';
const FILE = `${DIR}/servers.json`;
const PNG_URL = 'data:image/png;base64,iVBORw0K';

// An in-memory stand-in for the façade's file members.
function memoryFs() {
  const files = new Map<string, string | Uint8Array>();
  const dirs = new Set<string>();
  const failWrites = new Set<string>();
  const fs = {
    files,
    failWrites,
    createFolder: vi.fn(async (p: string) => void dirs.add(p)),
    fileExists: async (p: string) => files.has(p),
    readFile: async (p: string) => {
      const v = files.get(p);
      if (v === undefined) throw { code: 'NOT_FOUND', message: p };
      return typeof v === 'string' ? v : new TextDecoder().decode(v);
    },
    readBinaryFile: async (p: string) => {
      const v = files.get(p)!;
      return typeof v === 'string' ? new TextEncoder().encode(v) : v;
    },
    overwriteFile: vi.fn(async (p: string, content: string | Blob | Uint8Array) => {
      await Promise.resolve();
      if (failWrites.has(p) || [...failWrites].some((f) => p.includes(f))) throw { code: 'IO_ERROR', message: `cannot write ${p}` };
      files.set(p, content instanceof Blob ? new Uint8Array(await content.arrayBuffer()) : content);
    }),
    readDirAndFiles: async (p: string) => ({
      files: [...files.keys()].filter((k) => k.startsWith(`${p}/`) && !k.slice(p.length + 1).includes('/')).map((k) => k.slice(p.length + 1)),
      directories: [],
    }),
    deleteFile: vi.fn(async (p: string) => void files.delete(p)),
    copyFile: vi.fn(async (from: string, to: string) => {
      if (failWrites.has(to) || [...failWrites].some((f) => to.includes(f))) throw { code: 'IO_ERROR', message: `cannot write ${to}` };
      files.set(to, files.get(from)!);
    }),
    pathJoin: (...parts: string[]) => parts.join('/'),
    json: (p = FILE) => JSON.parse(files.get(p) as string),
  };
  return fs;
}

function setup(over: Partial<ServersStoreDeps> = {}, profile?: () => Promise<HttpAnswer>) {
  const fs = memoryFs();
  let ids = 0;
  const guestSession = { value: null as unknown };
  const deps: ServersStoreDeps = {
    ...fs,
    getUserDataPath: () => ROOT,
    retrieveToken: async () => ({ success: true, token: 'tok' }),
    retrieveGuestSession: async () => (guestSession.value ? { success: true, guestData: guestSession.value } : { success: false }),
    storeGuestSession: vi.fn(async (data: unknown) => void (guestSession.value = data)),
    getBackendUrl: async () => 'https://kestrova.test',
    http: vi.fn(profile ?? (async () => ({ status: 200, statusText: 'OK', data: { id: 7, meta: {} } }))),
    now: () => 1700000000000,
    newId: () => `fresh-id-${++ids}`,
    ...over,
  };
  return { store: createServersStore(deps), fs, deps, guestSession };
}

const rec = (id: string, extra: Record<string, unknown> = {}) => ({ s_id: id, s_name: id, s_version: 'wotlk', s_image: DEFAULT_IMAGE, ...extra });

beforeEach(() => {
  for (const level of ['error', 'warn'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('record rules', () => {
  it.each([
    [{ id: '12/34' }, 'user-1234'],
    [{ id: 'guest' }, 'guest'],
    [{ id: 5, isGuest: true }, 'guest'],
  ])('account folder of %o is %s', (user, folder) => expect(accountFolderName(user)).toBe(folder));

  it.each([
    [null, 'Missing user'],
    [{ id: '/../' }, 'Missing user id'],
  ])('account folder of %o throws %s', (user, message) => expect(() => accountFolderName(user)).toThrow(message));

  it.each([
    ['  abcdefgh  ', 'abcdefgh'],
    ['abcdefg', null],
    ['abcd efgh', null],
    ['../../../logos', null],
  ])('server id %j', (id, valid) => {
    if (valid) expect(validateServerId(id)).toBe(valid);
    else expect(() => validateServerId(id)).toThrow('Invalid server id');
  });

  it.each([
    [{ s_image: 'https://site.test/wp-content/uploads/a.png' }, { s_image: DEFAULT_IMAGE, s_logo_file: '' }],
    [{ s_image: '//cdn.test/a.png' }, { s_image: DEFAULT_IMAGE, s_logo_file: '' }],
    [{ s_image: ' public/custom.png ' }, { s_image: 'public/custom.png', s_logo_file: '' }],
    [{ s_image: 'x', s_logo_file: 'ABCDEFGH.PNG' }, { s_image: '', s_logo_file: 'ABCDEFGH.PNG' }],
    [{ s_image: 'x', s_logo_file: 'other-id.png' }, { s_image: 'x', s_logo_file: '' }],
  ])('normalises %o', (input, expected) => {
    const out = normalizeServerRecord({ s_id: 'ABCDEFGH', old_logo_url: 'u', remove_logo: true, ...input });
    expect(out).toEqual({ s_id: 'ABCDEFGH', ...expected });
  });
});

describe('servers file', () => {
  it('two adds started together both land, in the order they were started', async () => {
    const { store, fs } = setup();
    const [a, b] = await Promise.all([store.addServer(USER, rec('server-aaa')), store.addServer(USER, rec('server-bbb'))]);
    expect(fs.json().servers.map((s: { s_id: string }) => s.s_id)).toEqual(['server-aaa', 'server-bbb']);
    expect([a.index, b.index]).toEqual([0, 1]);
    expect(b.server.s_id).toBe('server-bbb');
  });

  it('a failed operation does not stop the chain', async () => {
    const { store } = setup();
    const failing = store.updateServer(USER, rec('missing-1'));
    const next = store.addServer(USER, rec('server-ccc'));
    await expect(failing).rejects.toThrow('Server not found');
    expect((await next).servers.map((s) => s.s_id)).toEqual(['server-ccc']);
  });

  it('keeps a broken file as a backup, starts afresh and says where the backup went', async () => {
    const onSetAside = vi.fn();
    const { store, fs } = setup({ onSetAside });
    fs.files.set(FILE, '{"servers": [');
    await store.loadServers(USER);
    expect(fs.files.get(`${DIR}/servers.broken-1700000000000.json`)).toBe('{"servers": [');
    expect(fs.json()).toEqual({ version: 1, imported: true, tombstones: [], servers: [] });
    expect(onSetAside).toHaveBeenCalledExactlyOnceWith(`${DIR}/servers.broken-1700000000000.json`);
    await store.loadServers(USER);
    expect(onSetAside).toHaveBeenCalledTimes(1);
  });

  it('never replaces a broken file whose backup cannot be written', async () => {
    const { store, fs } = setup();
    fs.files.set(FILE, 'not json');
    fs.failWrites.add('servers.broken-');
    await expect(store.loadServers(USER)).rejects.toMatchObject({ code: 'IO_ERROR' });
    expect(fs.files.get(FILE)).toBe('not json');
  });

  it('reads a bare array and writes it back as a version-1 object, two-blank indented, no final line feed', async () => {
    const { store, fs } = setup({}, async () => Promise.reject(new Error('offline')));
    fs.files.set(FILE, JSON.stringify([rec('server-aaa'), 'junk', rec('server-bbb')]));
    expect((await store.loadServers(USER)).map((s) => s.s_id)).toEqual(['server-aaa', 'server-bbb']);
    await store.deleteServer(USER, 'server-bbb');
    const text = fs.files.get(FILE) as string;
    expect(text.endsWith('}')).toBe(true);
    expect(text.startsWith('{\n  "version": 1,\n  "imported": false')).toBe(true);
    expect(fs.json()).toMatchObject({ imported: false, tombstones: ['server-bbb'], servers: [{ s_id: 'server-aaa' }] });
  });

  it('a server deleted while the profile was unreachable is not imported again, then the tombstones go', async () => {
    let reachable = false;
    const profile = async (): Promise<HttpAnswer> => {
      if (!reachable) throw new Error('Network Error');
      return { status: 200, statusText: 'OK', data: { id: 7, meta: { user_servers: JSON.stringify([rec('server-old'), rec('server-two')]) } } };
    };
    const { store, fs } = setup({}, profile);
    fs.files.set(FILE, JSON.stringify({ version: 1, imported: false, tombstones: [], servers: [rec('server-old')] }));
    await store.deleteServer(USER, 'server-old');
    expect(fs.json()).toMatchObject({ imported: false, tombstones: ['server-old'], servers: [] });
    reachable = true;
    const list = await store.loadServers(USER);
    expect(list.map((s) => s.s_id)).toEqual(['server-two']);
    expect(fs.json()).toMatchObject({ imported: true, tombstones: [] });
  });

  it.each([
    ['an object', { a: rec('server-obj') }, ['server-obj']],
    ['bad JSON text', '{', []],
    ['a number', 4, []],
  ])('imports profile servers given as %s', async (_name, userServers, ids) => {
    const { store, fs } = setup({}, async () => ({ status: 200, statusText: 'OK', data: { meta: { user_servers: userServers } } }));
    expect((await store.loadServers(USER)).map((s) => s.s_id)).toEqual(ids);
    expect(fs.json().imported).toBe(true);
  });

  it('moves the guest session servers in once and clears them there', async () => {
    const { store, fs, guestSession } = setup();
    guestSession.value = { servers: [rec('guest-srv1', { s_image: PNG_URL })], theme: 'dark' };
    const list = await store.loadServers(GUEST);
    expect(list[0]).toMatchObject({ s_id: 'guest-srv1', s_logo_file: 'guest-srv1.png', s_image: PNG_URL });
    expect(fs.files.has('/data/servers/guest/logos/guest-srv1.png')).toBe(true);
    expect(guestSession.value).toEqual({ theme: 'dark' });
    expect(fs.json('/data/servers/guest/servers.json')).toMatchObject({ imported: true, servers: [{ s_logo_file: 'guest-srv1.png', s_image: '' }] });
  });

  it('gives imported records with an unsafe or missing id a fresh one before building a logo path', async () => {
    const { store, fs, guestSession } = setup();
    guestSession.value = { servers: [{ s_id: '../../../../etc/evil', s_image: PNG_URL }, { s_name: 'no id' }] };
    const list = await store.loadServers(GUEST);
    expect(list.map((s) => s.s_id)).toEqual(['fresh-id-1', 'fresh-id-2']);
    expect([...fs.files.keys()].filter((k) => k.includes('logos'))).toEqual(['/data/servers/guest/logos/fresh-id-1.png']);
  });

  it('a logo with capitals is the server\'s; other names in the folder are never deleted', async () => {
    const { store, fs } = setup();
    fs.files.set(FILE, JSON.stringify({ version: 1, imported: true, tombstones: [], servers: [rec('ABCDEFGH', { s_logo_file: 'ABCDEFGH.PNG', s_image: '' })] }));
    for (const name of ['ABCDEFGH.PNG', 'ABCDEFGH-old.png', 'abcdefgh.webp', 'ABCDEFGH.png.bak']) fs.files.set(`${DIR}/logos/${name}`, new Uint8Array([1, 2, 3]));
    expect((await store.loadServers(USER))[0]!.s_image).toBe('data:image/png;base64,AQID');
    const logo = new File([new Uint8Array([9])], 'x.unknown', { type: 'image/gif' });
    await store.updateServer(USER, { s_id: 'ABCDEFGH', s_name: 'Renamed' }, { logoFile: logo });
    expect([...fs.files.keys()].filter((k) => k.includes('/logos/')).sort()).toEqual(
      [`${DIR}/logos/ABCDEFGH-old.png`, `${DIR}/logos/ABCDEFGH.gif`, `${DIR}/logos/ABCDEFGH.png.bak`].sort(),
    );
    expect(fs.json().servers[0]).toMatchObject({ s_name: 'Renamed', s_logo_file: 'ABCDEFGH.gif', s_image: '' });
  });

  it('refuses a logo of an unknown type and falls back when the logo file is gone', async () => {
    const { store, fs } = setup();
    await expect(store.addServer(USER, rec('server-aaa'), new File([''], 'logo.bmp', { type: '' }))).rejects.toThrow('Unsupported image type');
    fs.files.set(FILE, JSON.stringify({ version: 1, imported: true, tombstones: [], servers: [rec('server-aaa', { s_logo_file: 'server-aaa.jpg' })] }));
    expect((await store.loadServers(USER))[0]).toMatchObject({ s_logo_file: '', s_image: DEFAULT_IMAGE });
  });

  it('sorts by s_order with unordered records last, and saves a new order whole', async () => {
    const { store, fs } = setup();
    const servers = [rec('server-aaa'), rec('server-bbb', { s_order: 1 }), rec('server-ccc', { s_order: 0 })];
    fs.files.set(FILE, JSON.stringify({ version: 1, imported: true, tombstones: [], servers }));
    const list = await store.loadServers(USER);
    expect(list.map((s) => s.s_id)).toEqual(['server-ccc', 'server-bbb', 'server-aaa']);
    await store.replaceServers(USER, [{ ...list[2]!, s_order: 0 }, { ...list[0]!, s_order: 1 }]);
    expect(fs.json().servers.map((s: { s_id: string; s_order: number }) => [s.s_id, s.s_order])).toEqual([
      ['server-aaa', 0],
      ['server-ccc', 1],
    ]);
  });

  it('fails without the data folder and without a user', async () => {
    const { store } = setup({ getUserDataPath: () => '' });
    await expect(store.loadServers(USER)).rejects.toThrow('Kestrova data folder is not available.');
    expect(() => store.loadServers(null)).toThrow('Missing user');
  });
});

describe('hostile servers files and profiles', () => {
  const imported = (servers: unknown[]) => JSON.stringify({ version: 1, imported: true, tombstones: [], servers });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    // case, stored record, what the page gets besides s_id
    ['s_name an object', { s_name: { first: 'x' } }, { s_name: undefined }],
    ['s_name a number', { s_name: 42 }, { s_name: '42' }],
    ['s_path and s_dir lists', { s_path: ['/x'], s_dir: {} }, { s_path: undefined, s_dir: undefined }],
    ['s_image an object', { s_image: { url: 'x' } }, { s_image: DEFAULT_IMAGE }],
    ['s_logo_file a number', { s_logo_file: 5 }, { s_logo_file: '', s_image: DEFAULT_IMAGE }],
    ['s_order as text', { s_order: '1' }, { s_order: undefined }],
    ['s_version true', { s_version: true }, { s_version: undefined }],
  ])('%s', async (_case, fields, expected) => {
    const { store, fs } = setup();
    fs.files.set(FILE, imported([{ s_id: 'server-aaa', ...fields }, 7, null, 'x']));
    const [server, ...rest] = await store.loadServers(USER);
    expect(rest).toEqual([]);
    for (const [key, value] of Object.entries(expected)) expect(server?.[key]).toEqual(value);
    expect(typeof server?.s_name === 'string' || server?.s_name === undefined).toBe(true);
  });

  it('imports a profile whose servers carry objects where text belongs', async () => {
    const profile = { status: 200, statusText: 'OK', data: { id: 7, meta: { user_servers: [{ s_id: 'server-ppp', s_name: { a: 1 }, s_realmlist: 9 }, 'junk'] } } };
    const { store } = setup({}, async () => profile);
    const [server] = await store.loadServers(USER);
    expect(server).toMatchObject({ s_id: 'server-ppp', s_realmlist: '9' });
    expect(server).not.toHaveProperty('s_name');
  });

  it.each<[string, () => string]>([
    ['more text than the limit', () => `${' '.repeat(MAX_SERVERS_FILE_CHARS)}[]`],
    ['more servers than the limit', () => imported(Array.from({ length: MAX_SERVERS + 1 }, (_, i) => rec(`server-${String(i).padStart(5, '0')}`)))],
  ])('keeps a file with %s aside, starts afresh and says where it went', async (_case, text) => {
    const onSetAside = vi.fn();
    const { store, fs } = setup({ onSetAside });
    const original = text();
    fs.files.set(FILE, original);
    expect(await store.loadServers(USER)).toEqual([]);
    expect(fs.files.get(`${DIR}/servers.broken-1700000000000.json`)).toBe(original);
    expect(fs.json().servers).toEqual([]);
    expect(onSetAside).toHaveBeenCalledExactlyOnceWith(`${DIR}/servers.broken-1700000000000.json`);
  });

  it('reads a file made large by the inline logos of older versions, and moves them out', async () => {
    // Five logos near the 2 MB a logo may have: past the 8 MiB a list without logos never reaches.
    const logo = `data:image/png;base64,${'A'.repeat(1_800_000)}`;
    const servers = Array.from({ length: 5 }, (_, i) => rec(`server-${String(i).padStart(5, '0')}`, { s_image: logo }));
    const onSetAside = vi.fn();
    const { store, fs } = setup({ onSetAside });
    fs.files.set(FILE, imported(servers));
    expect(fs.files.get(FILE)!.length).toBeGreaterThan(8 * 1024 * 1024);

    const shown = await store.loadServers(USER);
    expect(shown.map((s) => s.s_id)).toEqual(servers.map((s) => s.s_id));
    expect(shown.every((s) => s.s_image === logo)).toBe(true);
    expect(onSetAside).not.toHaveBeenCalled();
    expect(fs.json().servers.map((s: { s_logo_file: string }) => s.s_logo_file)).toEqual(servers.map((s) => `${s.s_id}.png`));
    expect((fs.files.get(FILE) as string).length).toBeLessThan(10_000);
  }, 120_000);

  it('copies a file the native side refuses as too large aside and starts afresh; another read failure changes nothing', async () => {
    const onSetAside = vi.fn();
    const { store, fs } = setup({
      readFile: async () => Promise.reject({ code: 'IO_ERROR', message: 'File too large' }),
      onSetAside,
    });
    fs.files.set(FILE, 'huge');
    expect(await store.loadServers(USER)).toEqual([]);
    expect(fs.files.get(`${DIR}/servers.broken-1700000000000.json`)).toBe('huge');
    expect(fs.json().servers).toEqual([]);
    expect(onSetAside).toHaveBeenCalledExactlyOnceWith(`${DIR}/servers.broken-1700000000000.json`);

    const denied = setup({ readFile: async () => Promise.reject({ code: 'EACCES', message: 'Permission denied' }) });
    denied.fs.files.set(FILE, 'kept');
    await expect(denied.store.loadServers(USER)).rejects.toMatchObject({ code: 'EACCES' });
    expect(denied.fs.files.get(FILE)).toBe('kept');
  });

  it('never replaces a too-large file whose copy cannot be made', async () => {
    const { store, fs } = setup({ readFile: async () => Promise.reject({ code: 'IO_ERROR', message: 'File too large' }) });
    fs.files.set(FILE, 'huge');
    fs.failWrites.add('servers.broken-');
    await expect(store.loadServers(USER)).rejects.toMatchObject({ code: 'IO_ERROR' });
    expect(fs.files.get(FILE)).toBe('huge');
  });
});
