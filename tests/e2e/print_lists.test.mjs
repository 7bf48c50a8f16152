// Form 25.C, whose register is laid out as it is scrolled to, and the audit log, whose events sit
// in a box that scrolls: printed from the browser's own menu before any scrolling, the paper holds
// every row, without the window's menu and the backup reminder. Form 25.C's Start Date emptied to
// type another asks for no whole register; and Ctrl+P on a report page waits while a dialog is
// open over it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { ARTIFACTS_DIR } from './lib/app.mjs';
import { afterPaint, billVisitInReceipts, countRequests, menu, openInstallation, openMenu } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

// More receipts than the register lays out at first (200).
const RECEIPTS = 300;
const REMINDER = 'Time to back up your data';

/** The start dates of the Form 25.C registers the page asks for from now on (null: no limit). */
function watchRegisterAsks(page) {
  const asked = [];
  page.on('request', (req) => {
    if (req.method() === 'POST' && new URL(req.url()).pathname.endsWith('/invoke/get_form25c_report')) {
      asked.push(JSON.parse(req.postData() ?? '{}').startDate ?? null);
    }
  });
  return asked;
}

/** Presses one key at a time, as people type. */
async function keys(page, list) {
  for (const key of list) {
    await page.keyboard.press(key);
    await afterPaint(page);
  }
}

describe('lists printed from the browser; Form 25.C typed key by key', skipUnlessBinary(), () => {
  let app;
  before(async () => {
    app = await openInstallation(['reception']);
    await billVisitInReceipts(app, RECEIPTS);
  });
  after(() => app?.stop());

  // Each list: where it is, its rows on the page, how many the paper must hold, and a text each
  // printed row holds once.
  const LISTS = [
    {
      label: 'Form 25.C',
      path: '/form25c',
      loaded: `${RECEIPTS} receipt rows`,
      rows: '.form25c-table tbody tr',
      total: RECEIPTS,
      perRow: /Cardiology\s+consultation/g,
      asScrolled: true,
    },
    // A page of the audit trail: its events are not laid out as scrolled, but sit in a box that
    // scrolls.
    {
      label: 'Audit Log',
      path: '/reception/audit',
      loaded: 'Page 1 of',
      rows: '.audit-row',
      total: 50,
      perRow: /\d{2}\/\d{2}\/\d{4}, \d{2}:\d{2}/g,
    },
  ];

  test('printed before any scrolling, the paper holds every row and neither the menu nor the reminder', async () => {
    const { page } = app;
    for (const list of LISTS) {
      await openMenu(page, list.label, list.path);
      await page.getByText(list.loaded).waitFor();
      const rows = page.locator(list.rows);
      await rows.first().waitFor();
      if (list.asScrolled) assert.ok((await rows.count()) < list.total, `${list.label} shows its first rows`);
      const reminder = page.getByText(REMINDER);
      assert.ok(await menu(page).isVisible());
      assert.ok(await reminder.isVisible());

      await page.emulateMedia({ media: 'print' });
      try {
        await page.waitForFunction(({ selector, n }) => document.querySelectorAll(selector).length === n, {
          selector: list.rows,
          n: list.total,
        });
        assert.equal(await menu(page).isVisible(), false, list.label);
        assert.equal(await reminder.isVisible(), false, list.label);
        assert.equal(await page.locator('.print-short-note').count(), 0, list.label);
        // The paper itself: every row, over several sheets, and nothing of the window's frame.
        mkdirSync(ARTIFACTS_DIR, { recursive: true });
        const file = path.join(ARTIFACTS_DIR, `print-${list.path.slice(1).replace(/\//g, '-')}.pdf`);
        await page.pdf({ path: file, format: 'A4', printBackground: true });
        const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8', maxBuffer: 64 << 20 });
        const sheets = text.split('\f').filter((sheet) => sheet.trim());
        assert.ok(sheets.length > 1, `${list.label} runs on over ${sheets.length} sheet(s)`);
        assert.equal(text.match(list.perRow)?.length, list.total, list.label);
        assert.equal(text.includes(REMINDER), false, list.label);
        assert.equal(text.includes('Switch module'), false, list.label);
      } finally {
        await page.emulateMedia({ media: null });
      }
    }
  });

  test('Start Date emptied and typed again key by key asks for no whole register; left empty, it does', async () => {
    const { page } = app;
    await openMenu(page, 'Form 25.C', '/form25c');
    await page.getByText(`${RECEIPTS} receipt rows`).waitFor();
    const requests = countRequests(page);
    const asked = watchRegisterAsks(page);
    const year = new Date().getFullYear();
    const start = page.locator('#form25c-start');
    try {
      // Every part of the date cleared, one Backspace each, then the first of January typed in.
      await start.focus();
      await keys(page, ['Backspace', 'Tab', 'Backspace', 'Tab', 'Backspace', 'Shift+Tab', 'Shift+Tab']);
      await keys(page, ['0', '1', '0', '1', ...String(year)]);
      await requests.settled();
      assert.equal(await start.inputValue(), `${year}-01-01`);
      assert.deepEqual(asked, [`${year}-01-01`]);

      // Cleared again and left: the register of all time, asked for once.
      await keys(page, ['Backspace', 'Shift+Tab', 'Backspace', 'Shift+Tab', 'Backspace']);
      await requests.settled();
      assert.deepEqual(asked, [`${year}-01-01`]);
      await page.locator('#form25c-end').focus();
      await requests.settled();
      assert.deepEqual(asked, [`${year}-01-01`, null]);
      await page.getByText(`${RECEIPTS} receipt rows`).waitFor();
    } finally {
      requests.stop();
    }
  });

  test('Ctrl+P on a report page prints nothing while a dialog is open over it', async () => {
    const { page } = app;
    await openMenu(page, 'Reports', '/billing/reports');
    await page.getByRole('button', { name: 'Generate PDF' }).and(page.locator(':enabled')).waitFor();
    await page.evaluate(() => {
      window.__prints = 0;
      window.print = () => {
        window.__prints += 1;
      };
    });
    // A module that is not enabled: its tile opens a dialog over the page.
    await page.getByRole('button', { name: /^Pharmacy/ }).click();
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    await page.keyboard.press('Control+P');
    await afterPaint(page);
    await afterPaint(page);
    assert.equal(await page.evaluate(() => window.__prints), 0);
    assert.ok(await dialog.isVisible(), 'the dialog stays open');

    // Closed, the page prints again.
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+P');
    await page.waitForFunction(() => window.__prints === 1);
  });
});
