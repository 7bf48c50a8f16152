import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { DatabaseGate, DatabaseSetupScreen } from './DatabaseSetupScreen';
import type { DatabaseStatus } from './databaseStatus';

const broken: DatabaseStatus = {
  connected: false,
  databaseUrlConfigured: true,
  urlHint: '/data/clinic.db',
  error: 'file is not a database',
};

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

afterEach(() => {
  cleanup();
  delete window.__KALVIX_NATIVE__;
});

describe('DatabaseSetupScreen', () => {
  it('retries one at a time, shows a new failure, and hands over a recovery', async () => {
    const answers = [deferred<unknown>(), deferred<unknown>(), deferred<unknown>()];
    let call = 0;
    const invoke = vi.fn(() => answers[call++].promise);
    window.__KALVIX_NATIVE__ = { invoke, host: vi.fn() };
    const onRecovered = vi.fn();
    render(<DatabaseSetupScreen status={broken} onRecovered={onRecovered} />);
    expect(screen.getByText('file is not a database')).toBeTruthy();
    expect(screen.getByText('/data/clinic.db')).toBeTruthy();
    expect(screen.getByText('Custom database path configured')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Retry Local Startup Check' }));
    const busy = screen.getByRole('button', { name: 'Checking' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    fireEvent.click(busy);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('retry_database_connection', {});

    await act(async () =>
      answers[0].resolve({ ...broken, databaseUrlConfigured: false, urlHint: '/other.db', error: 'disk I/O error' }),
    );
    expect(screen.getByText('disk I/O error')).toBeTruthy();
    expect(screen.getByText('/other.db')).toBeTruthy();
    expect(screen.getByText('Using default local SQLite path')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Retry Local Startup Check' }));
    await act(async () => answers[1].reject('Could not reach the backend'));
    expect(screen.getByText('Could not reach the backend')).toBeTruthy();
    expect(screen.getByText('/other.db')).toBeTruthy();
    expect(onRecovered).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'Retry Local Startup Check' }));
    const connected = { connected: true, databaseUrlConfigured: false, urlHint: '/other.db', error: null };
    await act(async () => answers[2].resolve(connected));
    expect(onRecovered).toHaveBeenCalledWith(connected);
  });

  it('the gate falls back to the placeholder path when the status cannot be read', async () => {
    window.__KALVIX_NATIVE__ = { invoke: vi.fn(() => Promise.reject('bridge down')), host: vi.fn() };
    render(
      <DatabaseGate>
        <p>signed in</p>
      </DatabaseGate>,
    );
    expect(screen.getByText('Checking local database...')).toBeTruthy();
    await screen.findByText('bridge down');
    expect(screen.getByText('sqlite://<app-data>/kalvix-lite.db')).toBeTruthy();
    expect(screen.getByText('Using default local SQLite path')).toBeTruthy();
    expect(screen.queryByText('signed in')).toBeNull();
  });
});
