// A new computer must accept the agreement before anything else; declining closes the program.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startApp, WAIT_MS } from './lib/app.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

const EULA_HEADING = { name: 'End User Licence Agreement' };

test('a new computer sees the agreement; declining asks first, then closes the program', skipUnlessBinary(), async () => {
  const app = await startApp({ acceptEula: false });
  try {
    const { page } = app;
    await page.getByRole('heading', EULA_HEADING).waitFor();
    await page.getByText('Version 1.0 · Effective 3 August 2026').waitFor();
    await page.getByRole('region', { name: 'End User Licence Agreement text' }).waitFor();
    const accept = page.getByRole('button', { name: 'Accept and continue' });
    assert.equal(await accept.isDisabled(), true, 'Accept stays disabled until the box is ticked');
    await page.evaluate(() => document.fonts.ready);
    await app.screenshot('eula-screen');

    await page.getByRole('button', { name: 'Decline and exit' }).click();
    const dialog = page.getByRole('dialog', { name: 'Close Kalvix-Lite?' });
    await dialog.waitFor();
    assert.equal(
      await page.evaluate(() => document.activeElement?.textContent),
      'Back to the agreement',
      'the safe choice has the focus',
    );
    await app.screenshot('eula-decline-dialog');

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('heading', EULA_HEADING).waitFor();

    await page.getByRole('button', { name: 'Decline and exit' }).click();
    await page.getByRole('button', { name: 'Back to the agreement' }).click();
    await dialog.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Decline and exit' }).click();
    await page.getByRole('button', { name: 'Close the application' }).click();
    const exit = await Promise.race([
      app.exited,
      new Promise((resolve) => setTimeout(() => resolve('still running'), WAIT_MS).unref()),
    ]);
    assert.deepEqual(exit, { code: 0, signal: null }, 'the program ends with status 0');
    // The browser tab says so rather than leave the agreement on screen.
    await page.getByRole('status').filter({ hasText: 'Kalvix Lite has closed. You can close this tab.' }).waitFor();
    assert.equal(existsSync(path.join(app.appDataDir, 'eula_acceptance.json')), false, 'nothing was recorded');
  } finally {
    await app.stop();
  }
});

test('accepting records the agreement and moves on; the next start does not ask again', skipUnlessBinary(), async () => {
  const app = await startApp({ acceptEula: false });
  try {
    const { page } = app;
    await page.getByRole('heading', EULA_HEADING).waitFor();
    await page.getByLabel('I have read and agree to the Kalvix-Lite End User Licence Agreement.').check();
    await page.getByRole('button', { name: 'Accept and continue' }).click();
    await page.getByRole('heading', EULA_HEADING).waitFor({ state: 'detached' });

    const file = path.join(app.appDataDir, 'eula_acceptance.json');
    const record = JSON.parse(readFileSync(file, 'utf8'));
    assert.equal(record.eulaVersion, '1.0');
    assert.equal(record.accepted, true);
    assert.ok(!Number.isNaN(Date.parse(record.acceptedAt)));

    // Past the agreement the start-up continues with the database and sign-in (first-run
    // setup on a fresh database); a reload does not show the agreement again.
    await page.reload();
    await page.waitForFunction(() => !document.body.innerText.includes('Starting Kalvix Lite...'));
    assert.equal(await page.getByRole('heading', EULA_HEADING).count(), 0);
  } finally {
    await app.stop();
  }
});

test('a record of an older agreement version asks again', skipUnlessBinary(), async () => {
  const app = await startApp({ acceptEula: false, navigate: false });
  try {
    await app.invoke('record_eula_acceptance', { eulaVersion: '0.9' });
    await app.page.goto(app.url);
    await app.page.getByRole('heading', EULA_HEADING).waitFor();
  } finally {
    await app.stop();
  }
});
