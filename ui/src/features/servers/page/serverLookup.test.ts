import { describe, expect, it } from 'vitest';
import type { ServerRecord } from '../store/serverRecord';
import { isNetworkFailure, resolveServer } from './serverLookup';

const withIds: ServerRecord[] = [{ s_id: 'server-aaa' }, { s_id: 'server-bbb' }, { s_id: 'server-ccc' }];
const mixed: ServerRecord[] = [{ s_id: 'server-aaa' }, { s_name: 'no id' }, { s_id: '2' }];

describe('resolveServer', () => {
  it.each<[string, ServerRecord[], string | undefined, ServerRecord | null]>([
    ['a position opens that record of the display order', withIds, '2', withIds[2]!],
    ['an id opens its record', withIds, 'server-bbb', withIds[1]!],
    ['a record without an id is referenced by its position', mixed, '1', mixed[1]!],
    ['an id that reads as a number wins over a position', mixed, '2', mixed[2]!],
    ['a position past the end finds nothing', withIds, '3', null],
    ['an unknown id finds nothing', withIds, 'server-zzz', null],
    ['a negative or fractional text is no position', withIds, '-1', null],
    ['no route parameter', withIds, undefined, null],
  ])('%s', (_name, list, id, expected) => {
    expect(resolveServer(list, id)).toBe(expected);
  });
});

describe('isNetworkFailure', () => {
  it.each<[string, unknown, boolean, boolean]>([
    ['fetch TypeError', new TypeError('whatever'), true, true],
    ['abort', Object.assign(new Error('x'), { name: 'AbortError' }), true, true],
    ['connection refused code', { code: 'ECONNREFUSED' }, true, true],
    ['axios network code', { code: 'ERR_NETWORK', message: 'x' }, true, true],
    ['message in any case', new Error('Network Error'), true, true],
    ['load failed', new Error('Load failed'), true, true],
    ['offline browser', new Error('Server not found'), false, true],
    ['a store error', new Error('Invalid server id'), true, false],
    ['a native error record', { code: 'IO_ERROR', message: 'Permission denied' }, true, false],
    ['nothing', null, true, false],
  ])('%s', (_name, error, online, expected) => {
    expect(isNetworkFailure(error, online)).toBe(expected);
  });
});
