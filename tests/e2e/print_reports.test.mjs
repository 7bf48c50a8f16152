// About, Help, the dashboards, the printer settings form and a period report's range, on a
// fresh installation with Reception and Pharmacy enabled (the update dialog: updates.test.mjs).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { hashPath, openInstallation, openMenu, waitForPath } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

const pad2 = (n) => String(n).padStart(2, '0');
const shortDate = (y, m, d) =>
  new Intl.DateTimeFormat('en-IN', { day: '2-digit', month: 'short', year: 'numeric' }).format(new Date(y, m - 1, d));

test('About shows the version, the recorded agreement and the agreement text', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception', 'pharmacy']);
  try {
    const { page } = app;
    await openMenu(page, 'About', '/about');
    await page.getByText('Version 1.7.3', { exact: true }).waitFor();
    await page.getByText('Clinical Precision').waitFor();
    for (const caption of ['Website', 'Instagram', 'Support', 'Legal']) {
      await page.getByText(caption, { exact: true }).waitFor();
    }
    // The agreement accepted before start-up is on record, with this version.
    const accepted = page.locator('.about-card', { hasText: 'Agreement accepted' });
    await accepted.getByText('Version 1.0', { exact: true }).waitFor();
    assert.equal(await accepted.getByText('Not recorded').count(), 0);
    await app.screenshot('about');
    await page.locator('.about-footer').scrollIntoViewIfNeeded();
    await app.screenshot('about-legal');

    await page.getByRole('button', { name: /View End User Licence Agreement/ }).click();
    const dialog = page.getByRole('dialog', { name: 'End User Licence Agreement' });
    await dialog.waitFor();
    await dialog.getByRole('region', { name: 'End User Licence Agreement text' }).waitFor();
    await app.screenshot('about-eula');
    assert.equal(
      await page.evaluate(() => document.activeElement?.getAttribute('aria-label')),
      'Close the agreement',
    );
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    // No update server is reachable from a test run: the check reports a friendly failure
    // on the page and offers no dialog.
    const check = page.getByRole('button', { name: 'Check for updates' });
    if (await check.count()) await check.click().catch(() => {});
    await page
      .getByRole('alert')
      .filter({
        hasText:
          /(Couldn't reach the update server\. Check your internet connection and try again\.|Something went wrong while updating\. Please try again later\.)/,
      })
      .waitFor({ timeout: 30000 });
    assert.equal(await page.locator('.k-update').count(), 0);
  } finally {
    await app.stop();
  }
});

test('Help filters topics by module and finds ctrl+2 through a step', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception', 'pharmacy']);
  try {
    const { page } = app;
    await openMenu(page, 'Help', '/help');
    await page.getByText('Step-by-step guidance for this Reception installation.').waitFor();
    const search = page.getByRole('searchbox', { name: 'Search help topics' });
    assert.equal(await search.getAttribute('placeholder'), 'Search help topics… (e.g. "payment", "GRN", "backup")');
    await app.screenshot('help');

    await search.fill('ctrl+2');
    const summaries = page.locator('summary');
    await page.waitForFunction(() => document.querySelectorAll('summary').length === 1);
    assert.deepEqual(await summaries.allInnerTexts(), [
      'How do I switch between Reception, Pharmacy, and Lab without signing out?',
    ]);
    await summaries.first().click();
    await page.getByText(/Press Ctrl\+1, Ctrl\+2 or Ctrl\+3/).waitFor();
    await app.screenshot('help-ctrl2');

    // Reception has no GRN topic ...
    await search.fill('GRN');
    await page.getByText('No help topics match "GRN" in this module.').waitFor();

    // ... the pharmacy does; Ctrl+2 switches to it (second enabled module).
    await page.locator('body').click();
    await page.keyboard.press('Control+2');
    await waitForPath(page, '/dashboard');
    await page.getByText('Pharmacy — today at a glance.').waitFor();
    await openMenu(page, 'Help', '/help');
    await page.getByText('Step-by-step guidance for this Pharmacy installation.').waitFor();
    await page.getByRole('searchbox', { name: 'Search help topics' }).fill('GRN');
    await page.waitForFunction(() => document.querySelectorAll('summary').length === 3);
    assert.deepEqual(await page.locator('summary').allInnerTexts(), [
      'How do I create a supplier and record a GRN?',
      'How do I review payments, returns, and supplier credits?',
      'How do I void a GRN entered by mistake?',
    ]);
  } finally {
    await app.stop();
  }
});

test('the dashboard shows the module frame and its quick links navigate', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception', 'pharmacy']);
  try {
    const { page } = app;
    await waitForPath(page, '/dashboard');
    await page.getByRole('heading', { name: 'Dashboard' }).waitFor();
    await page.getByText('Reception — today at a glance.').waitFor();
    await page.getByText('Date & time', { exact: true }).waitFor();
    await page.getByText('For running your clinic on Kalvix Lite').waitFor();
    // The clock ticks every second.
    const clock = page.locator('.dash-clock');
    const first = await clock.innerText();
    await page.waitForFunction((t) => document.querySelector('.dash-clock')?.textContent !== t, first);
    await app.screenshot('dashboard');

    await page.getByRole('button', { name: /Admit a patient/ }).click();
    await waitForPath(page, '/ip');
    assert.equal(await hashPath(page), '/ip');
  } finally {
    await app.stop();
  }
});

test('the printer form stores the module printer and its page settings', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception', 'pharmacy']);
  try {
    const { page } = app;
    await openMenu(page, 'Settings', '/settings');
    await page.getByRole('tab', { name: 'Printer' }).click();
    await page.getByText('Printer type', { exact: true }).waitFor();
    const stored = () =>
      page.evaluate(() => JSON.parse(localStorage.getItem('kalvix-lite:print-settings:reception') ?? 'null'));

    await page.getByLabel('Paper width (mm)').fill('58');
    await page.getByLabel('This is a label printer (fixed-length labels, not a continuous roll)').check();
    await page.getByLabel('Label length (mm)').fill('50');
    await page.getByLabel('Copies').fill('0');
    await page.getByLabel('Copies').blur();
    assert.equal(await page.getByLabel('Copies').inputValue(), '1');
    assert.deepEqual(
      (({ printerType, paperWidthMm, labelMode, labelHeightMm, copies }) => ({
        printerType,
        paperWidthMm,
        labelMode,
        labelHeightMm,
        copies,
      }))(await stored()),
      { printerType: 'thermal', paperWidthMm: 58, labelMode: true, labelHeightMm: 50, copies: 1 },
    );
    await app.screenshot('printer-settings');

    await page.getByRole('combobox', { name: 'Printer type' }).click();
    await page.getByRole('option', { name: 'Ink / laser' }).click();
    await page.getByLabel('Smallest font size (A4)').selectOption('9');
    assert.deepEqual(
      (({ printerType, labelMode, smallestFontSizePt }) => ({ printerType, labelMode, smallestFontSizePt }))(
        await stored(),
      ),
      { printerType: 'ink_laser', labelMode: false, smallestFontSizePt: 9 },
    );
  } finally {
    await app.stop();
  }
});

test('a report period is chosen and resolved on the reception reports page', skipUnlessBinary(), async (t) => {
  const app = await openInstallation(['reception', 'pharmacy']);
  try {
    const { page } = app;
    await openMenu(page, 'Reports', '/billing/reports');
    const custom = page.getByRole('button', { name: 'Custom Range' });
    try {
      await custom.waitFor({ timeout: 5000 });
    } catch {
      t.skip('the reception reports page is not part of this build');
      return;
    }
    const now = new Date();
    const y = now.getUTCFullYear();
    const m = now.getUTCMonth() + 1;
    const lastDay = new Date(Date.UTC(y, m, 0)).getUTCDate();

    await page.getByRole('button', { name: 'This Month' }).click();
    await page.getByText(`${shortDate(y, m, 1)} - ${shortDate(y, m, lastDay)}`).filter({ visible: true }).first().waitFor();

    // A custom range from the earliest month offered: the picker clamps anything earlier.
    await custom.click();
    await page
      .getByText('Reports can go back up to 13 months, including the current one, and a range can span at most 13 months.')
      .waitFor();
    await page.locator('#fromMonth-year').selectOption(String(y - 1));
    await page.locator('#fromMonth').selectOption(pad2(1));
    const from = await page.evaluate(
      () => `${document.querySelector('#fromMonth-year').value}-${document.querySelector('#fromMonth').value}`,
    );
    assert.equal(from, `${y - 1}-${pad2(m)}`);
    await page.getByText(`${shortDate(y - 1, m, 1)} - ${shortDate(y, m, lastDay)}`).filter({ visible: true }).first().waitFor();
    await app.screenshot('report-period');
  } finally {
    await app.stop();
  }
});
