import { afterEach, describe, expect, it, vi } from 'vitest';
import { errorText, invokeCommand, invokeHost, SERVE_TOKEN_KEY } from './invoke';

function respond(status: number, body: unknown) {
  return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
}

describe('invokeCommand over the HTTP bridge', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    delete window.__KALVIX_NATIVE__;
    sessionStorage.clear();
    window.history.replaceState(null, '', '/');
  });

  it('keeps the token from the first URL and sends it as a bearer', async () => {
    window.history.replaceState(null, '', '/?token=abc123');
    const fetchMock = vi.fn(async () => respond(200, { ok: true }));
    vi.stubGlobal('fetch', fetchMock);
    await expect(invokeCommand('get_database_status')).resolves.toEqual({ ok: true });
    expect(sessionStorage.getItem(SERVE_TOKEN_KEY)).toBe('abc123');
    window.history.replaceState(null, '', '/settings');
    await invokeHost('app_version', {});
    const calls = fetchMock.mock.calls as unknown as [string, RequestInit][];
    expect(calls[0][0]).toBe('/invoke/get_database_status');
    expect(calls[1][0]).toBe('/host/app_version');
    for (const [, init] of calls) {
      expect((init.headers as Record<string, string>).Authorization).toBe('Bearer abc123');
    }
  });

  it.each([
    [400, JSON.stringify('Patient name is required.'), 'Patient name is required.'],
    [404, 'no such command', 'The Kalvix Lite backend answered HTTP 404: no such command'],
  ])('status %i rejects with a text', async (status, body, expected) => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(body, { status })),
    );
    await expect(invokeCommand('x', { a: 1 })).rejects.toBe(expected);
  });

  it('prefers the native bridge when injected', async () => {
    const invoke = vi.fn(async () => 42);
    window.__KALVIX_NATIVE__ = { invoke, host: vi.fn() };
    await expect(invokeCommand('get_x')).resolves.toBe(42);
    expect(invoke).toHaveBeenCalledWith('get_x', {});
  });
});

describe('errorText', () => {
  it.each([
    ['the backend text', 'Select at least one module', 'Select at least one module'],
    ['an error of the page', new Error('Failed to read signature image.'), 'Error: Failed to read signature image.'],
    ['a type error', new TypeError('x is undefined'), 'TypeError: x is undefined'],
  ])('shows %s as received', (_, err, expected) => {
    expect(errorText(err)).toBe(expected);
  });
});
