// With an unreadable database the program keeps running and shows the setup screen; once
// the file is fixed, Retry reopens it without a reload.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startApp } from './lib/app.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

const GARBAGE = 'This is not an SQLite database, just some text that got here by mistake.\n'.repeat(64);

test('a broken database shows the setup screen and Retry recovers after the file is fixed', skipUnlessBinary(), async () => {
  const app = await startApp({
    prepare: ({ dbPath }) => writeFileSync(dbPath, GARBAGE),
  });
  try {
    const { page } = app;
    await page.getByRole('heading', { name: 'Local Database Setup Required' }).waitFor();
    await page.getByText('Connection failed').waitFor();
    await page.getByText(app.dbPath, { exact: true }).waitFor();
    await page.getByText('Custom database path configured').waitFor();
    const status = await app.invoke('get_database_status');
    assert.equal(status.connected, false);
    assert.ok(status.error, 'the status carries the error text');
    await page.getByText(status.error, { exact: true }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    await app.screenshot('database-screen');

    // Retrying while the file is still broken keeps the user here with the new error.
    const retry = page.getByRole('button', { name: 'Retry Local Startup Check' });
    await retry.click();
    await retry.waitFor();
    await page.getByRole('heading', { name: 'Local Database Setup Required' }).waitFor();

    // An empty file is a valid (empty) SQLite database.
    for (const suffix of ['', '-wal', '-shm']) rmSync(app.dbPath + suffix, { force: true });
    writeFileSync(app.dbPath, '');
    const navigations = [];
    page.on('framenavigated', (frame) => {
      if (frame === page.mainFrame()) navigations.push(frame.url());
    });
    await retry.click();
    await page.getByRole('heading', { name: 'Local Database Setup Required' }).waitFor({ state: 'detached' });
    assert.deepEqual(navigations, [], 'recovered without a reload');
    const after = await app.invoke('get_database_status');
    assert.equal(after.connected, true);
    assert.equal(after.error, null);
    // Commands that need the database now answer.
    assert.ok(Array.isArray(await app.invoke('get_enabled_modules')));
  } finally {
    await app.stop();
  }
});

test('the default database location is reported as such', skipUnlessBinary(), async () => {
  // No KALVIX_DB_PATH: a broken database at the default place in the data directory.
  const app = await startApp({
    dbPath: null,
    prepare: ({ appDataDir }) => {
      mkdirSync(appDataDir, { recursive: true });
      writeFileSync(path.join(appDataDir, 'kalvix-lite.db'), GARBAGE);
    },
  });
  try {
    const { page } = app;
    await page.getByRole('heading', { name: 'Local Database Setup Required' }).waitFor();
    await page.getByText('Using default local SQLite path').waitFor();
    const status = await app.invoke('get_database_status');
    assert.equal(status.databaseUrlConfigured, false);
    await page.getByText(status.urlHint, { exact: true }).waitFor();
  } finally {
    await app.stop();
  }
});
