import { act, render } from '@testing-library/react';
import axios, { AxiosError, type AxiosAdapter } from 'axios';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { sendWithAxios } from '../../features/account/backendHttp';
import { ConnectionProvider, useConnection, type ConnectionContextValue } from './ConnectionProvider';

// The account, heartbeat, servers-store and settings requests all travel through sendWithAxios,
// which reads every status as an answer; a gateway failure must still reach the monitor.
describe('backend answers and the connection monitor', () => {
  const original = axios.defaults.adapter;
  let seen: ConnectionContextValue | null = null;
  const Probe = () => {
    seen = useConnection();
    return null;
  };

  beforeEach(() => {
    seen = null;
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  });
  afterEach(() => {
    axios.defaults.adapter = original;
    vi.restoreAllMocks();
  });

  const answering =
    (status: number): AxiosAdapter =>
    async (config) => {
      const response = { data: { code: 'x' }, status, statusText: '', headers: {}, config, request: {} };
      if (config.validateStatus && !config.validateStatus(status)) throw new AxiosError(`Request failed with status code ${status}`, 'ERR_BAD_RESPONSE', config, {}, response);
      return response;
    };

  it.each([
    [200, false],
    [401, false],
    [500, false],
    [502, true],
    [503, true],
    [504, true],
  ])('a %i answer is returned to the caller and reconnecting=%s', async (status, reconnecting) => {
    axios.defaults.adapter = answering(status);
    const view = render(
      <ConnectionProvider probe={async () => true}>
        <Probe />
      </ConnectionProvider>,
    );
    let answer: unknown;
    await act(async () => {
      answer = await sendWithAxios({ method: 'POST', url: 'https://kestrova.test/wp-json/wp/v2/app/heartbeat', data: {} });
    });
    expect(answer).toEqual({ status, statusText: '', data: { code: 'x' } });
    expect(seen!.isReconnecting).toBe(reconnecting);
    view.unmount();
  });

  it('a transport failure still rejects and starts reconnecting', async () => {
    axios.defaults.adapter = async (config) => {
      throw new AxiosError('Network Error', AxiosError.ERR_NETWORK, config, {});
    };
    const view = render(
      <ConnectionProvider probe={async () => true}>
        <Probe />
      </ConnectionProvider>,
    );
    await act(async () => {
      await expect(sendWithAxios({ method: 'GET', url: 'https://kestrova.test/wp-json/wp/v2/users/1' })).rejects.toThrow('Network Error');
    });
    expect(seen!.isReconnecting).toBe(true);
    view.unmount();
  });
});
