import { afterEach, describe, expect, it, vi } from 'vitest';
import { errorText, invokeCommand, invokeHost, invokeLargeCommand, SERVE_TOKEN_KEY } from './invoke';
import { SLICE_MS } from './slices';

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

describe('invokeLargeCommand', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    delete window.__KALVIX_NATIVE__;
  });

  it('sends the JSON a slice at a time, byte for byte what one write would send', async () => {
    // Every step takes a whole slice: the request is written in as many slices as it has rows.
    let now = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (now += SLICE_MS));
    let sent: RequestInit | undefined;
    vi.stubGlobal(
      'fetch',
      vi.fn(async (_path: string, init: RequestInit) => {
        sent = init;
        return respond(200, { importableRows: 3 });
      }),
    );
    const args = {
      input: {
        sourceFileName: 'stock.csv',
        rows: [
          { sourceRowNumber: 2, productName: 'Dolo 650', quantity: '10' },
          { sourceRowNumber: 3, productName: 'செல்வி "Lux"', quantity: '5' },
          { sourceRowNumber: 4, productName: 'Crocin\n', mrp: '30' },
        ],
      },
    };
    const heard: number[] = [];
    await expect(invokeLargeCommand('preview_opening_stock_csv', args, (f) => heard.push(f))).resolves.toEqual({
      importableRows: 3,
    });
    expect(sent?.body).toBeInstanceOf(Blob);
    expect(await (sent?.body as Blob).text()).toBe(JSON.stringify(args));
    expect(heard.at(-1)).toBe(1);
    expect(heard.length).toBeGreaterThan(2);
  });

  it('hands the arguments whole to the native bridge', async () => {
    const invoke = vi.fn(async () => 'ok');
    window.__KALVIX_NATIVE__ = { invoke, host: vi.fn() };
    await expect(invokeLargeCommand('import_opening_stock_csv', { input: { rows: [] } })).resolves.toBe('ok');
    expect(invoke).toHaveBeenCalledWith('import_opening_stock_csv', { input: { rows: [] } });
  });
});
