import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { localUtcOffset } from '../../lib/dates';

const calls: string[] = [];
const hostAnswers: Record<string, Array<() => unknown>> = {};
const commandAnswers: Record<string, Array<(args: Record<string, unknown>) => unknown>> = {};

function answer<T>(
  queue: Array<(a: Record<string, unknown>) => unknown> | undefined,
  name: string,
  args: Record<string, unknown>,
): Promise<T> {
  const next = queue && queue.length > 1 ? queue.shift()! : queue?.[0];
  if (!next) return Promise.reject(`no answer for ${name}`);
  try {
    const value = next(args);
    return value instanceof Promise ? (value as Promise<T>) : Promise.resolve(value as T);
  } catch (err) {
    return Promise.reject(err);
  }
}

// The page runs in the desktop window unless a test says it is a browser on `--serve`.
let inWindow = true;
const reloadWhenServingAgain = vi.fn(async () => true);
vi.mock('../../lib/restartInBrowser', () => ({ reloadWhenServingAgain }));

vi.mock('../../lib/invoke', async (importOriginal) => {
  const original = await importOriginal<typeof import('../../lib/invoke')>();
  return {
    ...original,
    inDesktopWindow: () => inWindow,
    invokeHost: (op: string, args: Record<string, unknown> = {}) => {
      calls.push(op);
      return answer(hostAnswers[op], op, args);
    },
    invokeCommand: (name: string, args: Record<string, unknown> = {}) => {
      calls.push(`${name}${args.destinationPath ? ` ${String(args.destinationPath)}` : ''}`);
      return answer(commandAnswers[name], name, args);
    },
  };
});

const { useUpdaterStore } = await import('./updaterStore');
const {
  BACKUP_FAILED_MESSAGE,
  GENERIC_MESSAGE,
  NETWORK_MESSAGE,
  SIGNATURE_MESSAGE,
  friendlyUpdateMessage,
  isMandatoryUpdate,
  preUpdateBackupPath,
} = await import('./updateMessages');

const offered = { version: '1.8.0', currentVersion: '1.7.3', notes: 'Fixes', pubDate: '2026-09-01T00:00:00Z' };

function reset() {
  calls.length = 0;
  inWindow = true;
  reloadWhenServingAgain.mockClear();
  for (const key of Object.keys(hostAnswers)) delete hostAnswers[key];
  for (const key of Object.keys(commandAnswers)) delete commandAnswers[key];
  useUpdaterStore.setState({ state: { status: 'idle' }, busy: false });
  hostAnswers.update_check = [() => offered];
  hostAnswers.update_download = [() => null];
  hostAnswers.update_progress = [
    () => ({ state: 'downloading', downloaded: 100, total: 400, error: null }),
    () => ({ state: 'verifying', downloaded: 400, total: 400, error: null }),
    () => ({ state: 'ready', downloaded: 400, total: 400, error: null }),
  ];
  hostAnswers.update_install = [() => null];
  hostAnswers.relaunch = [() => null];
  commandAnswers.get_desktop_path = [() => '/home/clinic/Desktop'];
  commandAnswers.run_database_backup = [() => ({ sizeBytes: 4096 })];
}

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  reset();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function run(promise: Promise<void>) {
  await vi.runAllTimersAsync();
  await promise;
}

describe('friendly messages and rules', () => {
  it.each([
    ['Signature verification failed', SIGNATURE_MESSAGE],
    ['minisign: bad SIGNATURE', SIGNATURE_MESSAGE],
    ['Network is unreachable', NETWORK_MESSAGE],
    ['Could not resolve host (DNS)', NETWORK_MESSAGE],
    ['Operation timed out after 20000 ms', NETWORK_MESSAGE],
    ['connection refused', NETWORK_MESSAGE],
    ['Timeout was reached', NETWORK_MESSAGE],
    ['disk full', GENERIC_MESSAGE],
  ])('%s', (error, message) => {
    expect(friendlyUpdateMessage(error)).toBe(message);
    expect(friendlyUpdateMessage(new Error(error))).toBe(message);
  });

  it.each([
    [{ mandatory: true }, true],
    [{ mandatory: 'true' }, false],
    [{ mandatory: 1 }, false],
    [[{ mandatory: true }], false],
    [null, false],
    [{}, false],
  ])('mandatory of %j is %s', (raw, expected) => {
    expect(isMandatoryUpdate(raw)).toBe(expected);
  });

  it("names the Desktop backup by the time on the clinic's own clock, with its offset", () => {
    const now = new Date(2026, 7, 3, 1, 15, 30, 123);
    const offset = localUtcOffset(now).replace(':', '-');
    expect(preUpdateBackupPath('/Users/a/Desktop', now)).toBe(
      `/Users/a/Desktop/kalvix-lite-pre-update-2026-08-03T01-15-30-123${offset}.db`,
    );
  });
});

describe('checkForUpdates', () => {
  it.each([
    ['no update', () => null, { status: 'up-to-date' }],
    ['an optional update', () => offered, { status: 'available', mandatory: false }],
    [
      'a mandatory update',
      () => ({ ...offered, rawJson: { mandatory: true } }),
      { status: 'available', mandatory: true },
    ],
    [
      'mandatory written as text',
      () => ({ ...offered, rawJson: { mandatory: 'true' } }),
      { status: 'available', mandatory: false },
    ],
    [
      'no network',
      () => Promise.reject('error sending request: dns error'),
      { status: 'check-failed', message: NETWORK_MESSAGE },
    ],
  ])('%s', async (_name, check, expected) => {
    hostAnswers.update_check = [check];
    await run(useUpdaterStore.getState().checkForUpdates());
    expect(useUpdaterStore.getState().state).toMatchObject(expected);
    expect(useUpdaterStore.getState().busy).toBe(false);
  });

  it('keeps the update details of the service', async () => {
    await run(useUpdaterStore.getState().checkForUpdates());
    const state = useUpdaterStore.getState().state;
    expect(state.status === 'available' && state.update).toMatchObject({
      version: '1.8.0',
      currentVersion: '1.7.3',
      body: 'Fixes',
      date: '2026-09-01T00:00:00Z',
    });
  });

  it('is ignored while busy', async () => {
    useUpdaterStore.setState({ busy: true });
    await run(useUpdaterStore.getState().checkForUpdates());
    expect(calls).toEqual([]);
  });
});

describe('downloadAndInstall', () => {
  async function offer(raw?: unknown) {
    hostAnswers.update_check = [() => (raw === undefined ? offered : { ...offered, rawJson: raw })];
    await run(useUpdaterStore.getState().checkForUpdates());
    calls.length = 0;
  }

  it('backs up to the Desktop before downloading, then installs and restarts', async () => {
    await offer();
    const seen: string[] = [];
    const unsubscribe = useUpdaterStore.subscribe((s) => seen.push(s.state.status));
    await run(useUpdaterStore.getState().downloadAndInstall());
    unsubscribe();
    expect(calls[0]).toBe('get_desktop_path');
    expect(calls[1]).toMatch(
      /^run_database_backup \/home\/clinic\/Desktop\/kalvix-lite-pre-update-[0-9T-]+[+-]\d\d-\d\d\.db$/,
    );
    expect(calls.slice(2)).toEqual([
      'update_download',
      'update_progress',
      'update_progress',
      'update_progress',
      'update_install',
      'relaunch',
    ]);
    expect(seen[0]).toBe('available');
    expect(seen).toContain('backing-up');
    expect(seen.indexOf('backing-up')).toBeLessThan(seen.indexOf('downloading'));
    expect(useUpdaterStore.getState().state).toEqual({ status: 'restarting' });
    expect(useUpdaterStore.getState().busy).toBe(false);
  });

  it('in a browser the page loads again once the new program serves; the window reloads itself', async () => {
    await offer();
    await run(useUpdaterStore.getState().downloadAndInstall());
    expect(reloadWhenServingAgain).not.toHaveBeenCalled();

    reset();
    inWindow = false;
    await offer();
    await run(useUpdaterStore.getState().downloadAndInstall());
    expect(calls.slice(-2)).toEqual(['update_install', 'relaunch']);
    expect(reloadWhenServingAgain).toHaveBeenCalledTimes(1);
  });

  it('publishes progress, with no total when the size is unknown', async () => {
    await offer();
    hostAnswers.update_progress = [
      () => ({ state: 'downloading', downloaded: 1536, total: null, error: null }),
      () => ({ state: 'error', downloaded: 1536, total: null, error: 'timed out' }),
    ];
    const progress: unknown[] = [];
    const unsubscribe = useUpdaterStore.subscribe((s) => {
      if (s.state.status === 'downloading') progress.push(s.state.progress);
    });
    await run(useUpdaterStore.getState().downloadAndInstall());
    unsubscribe();
    expect(progress).toContainEqual({ downloadedBytes: 1536, totalBytes: null });
    expect(useUpdaterStore.getState().state).toMatchObject({ status: 'update-failed', message: NETWORK_MESSAGE });
  });

  it.each([
    ['an empty backup', { run_database_backup: () => ({ sizeBytes: 0 }) }, {}, BACKUP_FAILED_MESSAGE, false],
    ['a missing backup answer', { run_database_backup: () => null }, {}, BACKUP_FAILED_MESSAGE, false],
    ['a backup command error', { run_database_backup: () => Promise.reject('disk full') }, {}, GENERIC_MESSAGE, false],
    [
      'a package that fails verification',
      {},
      { update_progress: () => ({ state: 'error', downloaded: 9, total: 9, error: 'Signature verification failed' }) },
      SIGNATURE_MESSAGE,
      true,
    ],
    ['an install failure', {}, { update_install: () => Promise.reject('permission denied') }, GENERIC_MESSAGE, true],
  ])('%s ends in update-failed', async (_name, commands, host, message, downloaded) => {
    await offer({ mandatory: true });
    for (const [name, fn] of Object.entries(commands)) commandAnswers[name] = [fn as () => unknown];
    for (const [name, fn] of Object.entries(host)) hostAnswers[name] = [fn as () => unknown];
    await run(useUpdaterStore.getState().downloadAndInstall());
    expect(useUpdaterStore.getState().state).toMatchObject({ status: 'update-failed', mandatory: true, message });
    expect(calls.includes('update_download')).toBe(downloaded);
    expect(calls).not.toContain('relaunch');
    expect(useUpdaterStore.getState().busy).toBe(false);
  });

  it('a double press starts one backup and one download', async () => {
    await offer();
    const first = useUpdaterStore.getState().downloadAndInstall();
    const second = useUpdaterStore.getState().downloadAndInstall();
    await run(Promise.all([first, second]).then(() => undefined));
    expect(calls.filter((c) => c.startsWith('run_database_backup'))).toHaveLength(1);
    expect(calls.filter((c) => c === 'update_download')).toHaveLength(1);
  });

  it('trying again writes a second backup with a new name', async () => {
    await offer();
    hostAnswers.update_download = [() => Promise.reject('connect error')];
    await run(useUpdaterStore.getState().downloadAndInstall());
    expect(useUpdaterStore.getState().state.status).toBe('update-failed');
    vi.advanceTimersByTime(1500);
    hostAnswers.update_download = [() => null];
    await run(useUpdaterStore.getState().downloadAndInstall());
    const backups = calls.filter((c) => c.startsWith('run_database_backup'));
    expect(backups).toHaveLength(2);
    expect(backups[0]).not.toBe(backups[1]);
    expect(useUpdaterStore.getState().state.status).toBe('restarting');
  });

  it('does nothing unless an update is offered or failed', async () => {
    await run(useUpdaterStore.getState().downloadAndInstall());
    expect(calls).toEqual([]);
  });
});

describe('dismiss', () => {
  it.each([
    [{ status: 'available', update: {}, mandatory: false }, 'idle'],
    [{ status: 'update-failed', update: {}, mandatory: false, message: 'x' }, 'idle'],
    [{ status: 'backing-up', update: {}, mandatory: false }, 'backing-up'],
    [{ status: 'check-failed', message: 'x' }, 'check-failed'],
    [{ status: 'restarting' }, 'restarting'],
  ])('from %j goes to %s', (state, expected) => {
    useUpdaterStore.setState({ state: state as never });
    useUpdaterStore.getState().dismiss();
    expect(useUpdaterStore.getState().state.status).toBe(expected);
  });
});
