// The update dialog: an optional update backs up to the Desktop, downloads, installs and
// restarts; a required one that fails verification can only be tried again; the Desktop backup
// comes first, and no download starts without it.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startApp, WAIT_MS } from './lib/app.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';
/**
 * An installation whose update service is played by the test: the page's calls to the host's
 * update operations are answered here, while the Desktop backup runs for real. `progress`
 * answers each poll of the download; `calls` lists every backend and host call in order.
 */
async function openWithUpdateServer({ manifest, progress, desktop = true }) {
  const app = await startApp({
    navigate: false,
    prepare: ({ tmpDir }) => {
      if (desktop === true) mkdirSync(path.join(tmpDir, 'Desktop'));
      if (desktop === 'file') writeFileSync(path.join(tmpDir, 'Desktop'), 'not a folder');
    },
  });
  try {
    await app.invoke('setup_installation_modules', { modules: ['reception'] });
    const calls = [];
    // `calls.seen(done)` resolves once done() holds, looked at again at each of the page's
    // requests; rejects after WAIT_MS.
    const watchers = new Set();
    calls.seen = (done, what) =>
      new Promise((resolve, reject) => {
        if (done()) return resolve();
        const watcher = () => {
          if (!done()) return;
          clearTimeout(timer);
          watchers.delete(watcher);
          resolve();
        };
        const timer = setTimeout(() => {
          watchers.delete(watcher);
          reject(new Error(`${what()}; calls: ${calls.join(', ')}`));
        }, WAIT_MS);
        watchers.add(watcher);
      });
    app.page.on('request', (request) => {
      const { pathname } = new URL(request.url());
      if (/^\/(invoke|host)\//.test(pathname)) calls.push(pathname.replace(/^\/(invoke|host)\//, ''));
      for (const watcher of [...watchers]) watcher();
    });
    const answer = (route, body) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
    await app.page.route('**/host/update_check', (route) =>
      answer(route, {
        version: '1.8.0',
        currentVersion: '1.7.3',
        notes: '  Faster billing.\nNew reception reports.  ',
        pubDate: '2026-12-01T00:00:00Z',
        rawJson: manifest,
      }),
    );
    await app.page.route('**/host/update_download', (route) => answer(route, null));
    await app.page.route('**/host/update_progress', (route) => answer(route, progress()));
    await app.page.route('**/host/update_install', (route) => answer(route, null));
    await app.page.route('**/host/relaunch', (route) => answer(route, null));
    await app.page.goto(app.url);
    await app.page.getByRole('navigation', { name: 'Main menu' }).waitFor();
    return { app, calls };
  } catch (err) {
    await app.stop();
    throw err;
  }
}

/**
 * Resolves once the page has asked for `name` `times` times in all (the requests of `calls`,
 * which `openWithUpdateServer` records as they are sent).
 */
function waitForCall(calls, name, times = 1) {
  const count = () => calls.filter((c) => c === name).length;
  return calls.seen(
    () => count() >= times,
    () => `${name} was asked ${count()} times within ${WAIT_MS} ms`,
  );
}

const desktopBackups = (app) => {
  const dir = path.join(app.tmpDir, 'Desktop');
  return readdirSync(dir)
    .filter((name) => /^kalvix-lite-pre-update-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}[+-]\d\d-\d\d\.db$/.test(name))
    .map((name) => ({ name, size: statSync(path.join(dir, name)).size }));
};

test('an optional update backs up to the Desktop, downloads, installs and restarts', skipUnlessBinary(), async () => {
  let finish = false;
  const { app, calls } = await openWithUpdateServer({
    manifest: { version: '1.8.0', mandatory: 'true' },
    progress: () =>
      finish
        ? { state: 'ready', downloaded: 1048576, total: 1048576, error: null }
        : { state: 'downloading', downloaded: 524288, total: 1048576, error: null },
  });
  try {
    const { page } = app;
    // The check runs by itself shortly after start; "true" as text does not make it required.
    const dialog = page.locator('.k-update');
    await dialog.getByText('Update available', { exact: true }).waitFor();
    await dialog.getByRole('heading', { name: 'Kalvix Lite 1.8.0' }).waitFor();
    assert.equal(await dialog.locator('.k-update__notes').innerText(), 'Faster billing.\nNew reception reports.');
    assert.equal(await dialog.getByRole('button', { name: 'Remind me later' }).count(), 2);
    await app.screenshot('update-available');

    await dialog.getByRole('button', { name: 'Download and install' }).click();
    await dialog.getByText('Downloading update...').waitFor();
    await dialog.getByText('512.0 KB of 1.0 MB').waitFor();
    await dialog.getByRole('progressbar').waitFor();
    assert.equal(await dialog.getByRole('button', { name: 'Remind me later' }).count(), 0);
    assert.equal(await dialog.getByRole('button', { name: 'Download and install' }).isDisabled(), true);
    await app.screenshot('update-downloading');

    // One safety copy of the database, on the Desktop, written before the download began.
    const backups = desktopBackups(app);
    assert.equal(backups.length, 1);
    assert.ok(backups[0].size > 0);
    const order = calls.filter((c) => /^(get_desktop_path|run_database_backup|update_)/.test(c));
    assert.deepEqual(order.slice(0, 4), ['update_check', 'get_desktop_path', 'run_database_backup', 'update_download']);

    // The relaunch is played by the test, so the program never goes away: hold the page's probe
    // for its return, as a program that is restarting would, or the page would load itself
    // again under the screenshot.
    await page.route('**/invoke/get_database_status', () => {});
    finish = true;
    await page.getByText('Restarting Kalvix Lite...').waitFor();
    // The page shows it before it asks for the relaunch; then it probes for the program's return.
    await calls.seen(
      () => calls.includes('relaunch') && calls.lastIndexOf('get_database_status') > calls.indexOf('relaunch'),
      () => `no probe for the program's return after a relaunch within ${WAIT_MS} ms`,
    );
    await app.screenshot('update-restarting');
    assert.deepEqual(calls.filter((c) => c === 'update_install' || c === 'relaunch'), ['update_install', 'relaunch']);
  } finally {
    await app.stop();
  }
});

test('a required update that fails verification can only be tried again', skipUnlessBinary(), async () => {
  const { app, calls } = await openWithUpdateServer({
    manifest: { version: '1.8.0', mandatory: true },
    progress: () => ({ state: 'error', downloaded: 4096, total: null, error: 'Signature verification failed' }),
  });
  try {
    const { page } = app;
    const dialog = page.locator('.k-update');
    await dialog.getByText('Required update', { exact: true }).waitFor();
    await dialog.getByText("This update is required. Kalvix Lite can't be used further until it's installed.").waitFor();
    assert.equal(await dialog.getByRole('button', { name: 'Remind me later' }).count(), 0);

    await dialog.getByRole('button', { name: 'Download and install' }).click();
    await dialog
      .getByText("The update file couldn't be verified and was rejected for your safety. Please try again later.")
      .waitFor();
    assert.equal(await dialog.getByRole('button', { name: 'Remind me later' }).count(), 0);
    // A press on the dimmed backdrop does not close a required update.
    await page.mouse.click(5, 5);
    await dialog.getByRole('button', { name: 'Try again' }).waitFor();
    await app.screenshot('update-required-failed');
    assert.equal(calls.includes('update_install'), false);

    // Trying again writes a second safety copy under a new name before downloading again.
    await dialog.getByRole('button', { name: 'Try again' }).click();
    await waitForCall(calls, 'update_download', 2);
    assert.equal(calls.filter((c) => c === 'run_database_backup').length, 2);
    assert.equal(calls.filter((c) => c === 'update_download').length, 2);
    await dialog.getByRole('button', { name: 'Try again' }).waitFor();
    assert.equal(desktopBackups(app).length, 2);
  } finally {
    await app.stop();
  }
});


test('a missing Desktop folder is created for the backup before the download', skipUnlessBinary(), async () => {
  const { app, calls } = await openWithUpdateServer({
    manifest: { version: '1.8.0' },
    progress: () => ({ state: 'ready', downloaded: 1, total: 1, error: null }),
    desktop: false,
  });
  try {
    const dialog = app.page.locator('.k-update');
    await dialog.getByRole('button', { name: 'Download and install' }).click();
    await waitForCall(calls, 'update_download');
    const backups = readdirSync(path.join(app.tmpDir, 'Desktop')).filter((n) =>
      n.startsWith('kalvix-lite-pre-update-'),
    );
    assert.equal(backups.length, 1);
    assert.ok(calls.indexOf('run_database_backup') < calls.indexOf('update_download'));
  } finally {
    await app.stop();
  }
});

test('when the backup cannot be written no update is downloaded', skipUnlessBinary(), async () => {
  const { app, calls } = await openWithUpdateServer({
    manifest: { version: '1.8.0' },
    progress: () => ({ state: 'ready', downloaded: 1, total: 1, error: null }),
    desktop: 'file',
  });
  try {
    const dialog = app.page.locator('.k-update');
    await dialog.getByRole('button', { name: 'Download and install' }).click();
    await dialog.getByText('Something went wrong while updating. Please try again later.').waitFor();
    assert.equal(calls.includes('update_download'), false);
    // An optional update that failed can still be put off.
    await dialog.getByRole('button', { name: 'Remind me later' }).first().click();
    await dialog.waitFor({ state: 'detached' });
  } finally {
    await app.stop();
  }
});
