// The pharmacy's registers read a page at a time (the Sales tab's bills, the Schedule Drugs
// tab's movements, the Inventory tab's expiry watch) are whole on the paper: at the very moment
// the page calls print, from Generate PDF or from Ctrl+P, every row of the register is laid out;
// a print from the browser's own menu, which cannot wait for the rest, says on the paper how much
// of the register it holds. Each register runs to more than two of the pages read for print.
// The Sales History, whose bills are laid out as they are scrolled to, holds every bill shown on
// the browser's paper.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { menu, openInstallation, openMenu } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';
import { addProduct, receiptLine, receiveStock } from './lib/stock.mjs';

// Rows of each register: its first page (200) and more than two pages of 2,000 read for print.
const ROWS = 4500;
const pad = (n, width = 2) => String(n).padStart(width, '0');

/** The line a print from the browser's menu carries while the register is not yet whole. */
const shortLine = (n, m) => `This paper holds the first ${n} of ${m} rows: use Generate PDF for the whole register.`;

// Each register: its tab, the caption of its list and the rows it holds.
const REGISTERS = [
  { tab: 'Sales', caption: 'Sales Register', total: ROWS },
  { tab: 'Schedule Drugs', caption: 'Schedule Drug Report', total: ROWS },
  { tab: 'Inventory', caption: 'Expiry Watch', total: ROWS },
];

/**
 * Seeds the registers through the commands, in two calls: a goods receipt (of a day long past) of
 * ROWS batches expiring within the expiry watch's 180 days and one batch of a Schedule H product,
 * and a legacy sales import of ROWS bills of today, each selling from that batch.
 */
async function seed(app) {
  const stocked = await addProduct(app, { name: 'Paracetamol 650 Tablet', drugSchedule: null });
  const scheduled = await addProduct(app, { name: 'Tramadol 50 Capsule', drugSchedule: 'H' });
  const soon = new Date();
  soon.setDate(soon.getDate() + 60);
  const expiry = `${soon.getFullYear()}-${pad(soon.getMonth() + 1)}-${pad(soon.getDate())}`;
  await receiveStock(app, {
    invoiceNumber: 'INV-EXPIRY',
    date: '2024-01-10',
    totalAmount: ROWS * 30 + 300,
    items: [
      ...Array.from({ length: ROWS }, (_, i) => receiptLine(stocked.id, `EXP-${pad(i, 5)}`, expiry, 1)),
      receiptLine(scheduled.id, 'TRM-1', '2028-06-30', 10),
    ],
  });

  const noon = new Date();
  noon.setHours(11, 0, 0, 0);
  const invoices = Array.from({ length: ROWS }, (_, i) => ({
    invoiceNumber: `LEG-${pad(i, 5)}`,
    invoiceDate: new Date(noon.getTime() + i * 1000).toISOString(),
    patientName: null,
    phone: null,
    mrn: null,
    doctorName: null,
    paymentMethod: 'Cash',
    totalAmount: 112,
    items: [
      {
        productName: 'Tramadol 50 Capsule',
        batchNumber: 'TRM-1',
        expiryDate: '2028-06-30',
        quantity: 2,
        amount: 112,
        gstAmount: 12,
        hsnCode: null,
      },
    ],
  }));
  const imported = await app.invoke('import_legacy_sales_history', { input: { invoices } });
  assert.equal(imported.importedInvoices, ROWS);
}

/**
 * Replaces window.print by one that records, at the very moment it is called, the rows of each
 * list laid out on the page (by its caption) and whether the page carries the line of a register
 * not yet whole. It looks at nothing later: what is laid out then is what the paper holds.
 */
function stubPrint(page) {
  return page.evaluate(() => {
    window.__printed = [];
    window.print = () => {
      const lists = {};
      for (const card of document.querySelectorAll('.print-page .k-card')) {
        const caption = card.querySelector('.k-section-label')?.textContent ?? '';
        lists[caption] = [...card.querySelectorAll('.ph-report-row')].filter((r) => r.getClientRects().length > 0).length;
      }
      const short = document.querySelector('.print-page .ph-report__short');
      window.__printed.push({ lists, short: short ? short.textContent : null });
    };
  });
}

/** What the stubbed print recorded at its one call; null when the page never called it. */
async function printedOnce(page) {
  try {
    await page.waitForFunction(() => window.__printed.length > 0);
  } catch (err) {
    if (err.name === 'TimeoutError') return null;
    throw err;
  }
  const printed = await page.evaluate(() => window.__printed);
  assert.equal(printed.length, 1, 'print was called once');
  return printed[0];
}

/** Opens the register's tab on today with its first page only, read afresh. */
async function openFresh(page, { tab, caption }) {
  // Another tab first: coming back loads the tab's report again, its register from the first page.
  await page.getByRole('tab', { name: tab === 'Sales' ? 'Purchases' : 'Sales' }).click();
  await page.getByRole('button', { name: 'Generate PDF' }).and(page.locator(':enabled')).waitFor();
  await page.getByRole('tab', { name: tab }).click();
  const card = page.locator('.print-page .k-card', { has: page.locator('.k-section-label', { hasText: caption }) });
  await card.locator('.ph-report-row').first().waitFor();
  await page.getByRole('button', { name: 'Generate PDF' }).and(page.locator(':enabled')).waitFor();
  return card;
}

describe('a register read a page at a time prints whole', skipUnlessBinary(), () => {
  let app;
  before(async () => {
    app = await openInstallation(['pharmacy']);
    await seed(app);
    await openMenu(app.page, 'Reports', '/reports');
  });
  after(() => app?.stop());

  test('Generate PDF and Ctrl+P call print only once every row is laid out', async () => {
    const { page } = app;
    const seen = [];
    for (const register of REGISTERS) {
      for (const [how, print] of [
        ['Generate PDF', () => page.getByRole('button', { name: 'Generate PDF' }).click()],
        ['Ctrl+P', () => page.keyboard.press('Control+P')],
      ]) {
        const card = await openFresh(page, register);
        // On screen the register shows its first rows only.
        assert.ok((await card.locator('.ph-report-row').count()) < register.total);
        await stubPrint(page);
        await print();
        const printed = await printedOnce(page);
        seen.push({
          register: register.tab,
          how,
          laidOut: printed ? printed.lists[register.caption] : 'print not called',
          short: printed?.short ?? null,
        });
      }
    }
    assert.deepEqual(
      seen,
      REGISTERS.flatMap(({ tab, total }) =>
        ['Generate PDF', 'Ctrl+P'].map((how) => ({ register: tab, how, laidOut: total, short: null })),
      ),
    );
  });

  test('a print from the browser menu says how much of a register not yet whole it holds', async () => {
    const { page } = app;
    for (const register of REGISTERS) {
      const card = await openFresh(page, register);
      // In print the rows read so far are laid out, and the line says how many of all.
      await page.emulateMedia({ media: 'print' });
      try {
        const line = page.locator('.print-page .ph-report__short');
        await line.waitFor();
        assert.equal(await line.innerText(), shortLine(200, register.total));
        // The line is shown by the print style at once, the rows once the page hears of print.
        await card.locator('.ph-report-row').nth(199).waitFor();
        assert.equal(await card.locator('.ph-report-row').count(), 200);
      } finally {
        await page.emulateMedia({ media: null });
      }
      // On screen the line is not shown.
      assert.equal(await page.locator('.print-page .ph-report__short').isVisible(), false);

      // Once Generate PDF has read the rest, the register is whole and the line is gone.
      await stubPrint(page);
      await page.getByRole('button', { name: 'Generate PDF' }).click();
      assert.ok(await printedOnce(page), 'Generate PDF printed');
      await page.emulateMedia({ media: 'print' });
      try {
        await card.locator('.ph-report-row').nth(register.total - 1).waitFor();
        assert.equal(await page.locator('.print-page .ph-report__short').count(), 0);
        assert.equal(await card.locator('.ph-report-row').count(), register.total);
      } finally {
        await page.emulateMedia({ media: null });
      }
    }
  });

  test('Sales History printed from the browser holds every bill shown, and a bill reprinted over it prints alone', async () => {
    const { page } = app;
    await openMenu(page, 'Sales History', '/pos/history');
    const rows = page.locator('.sales-row');
    await rows.first().waitFor();
    await page.getByText('Loading more bills').waitFor({ state: 'detached' });
    assert.ok((await rows.count()) < ROWS, 'on screen the list shows its first bills');
    await page.emulateMedia({ media: 'print' });
    try {
      await page.waitForFunction((n) => document.querySelectorAll('.sales-row').length === n, ROWS);
      assert.equal(await page.locator('.print-short-note').count(), 0);
      assert.equal(await menu(page).isVisible(), false);
      assert.equal(await page.getByRole('complementary', { name: 'Bill detail' }).isVisible(), false);
    } finally {
      await page.emulateMedia({ media: null });
    }

    await page.getByRole('button', { name: 'Reprint Bill' }).click();
    const sheet = page.locator('.pos-bill-print-only .pos-bill-sheet').first();
    await sheet.waitFor({ state: 'attached' });
    await page.emulateMedia({ media: 'print' });
    try {
      await sheet.waitFor();
      assert.equal(await rows.first().isVisible(), false);
    } finally {
      await page.emulateMedia({ media: null });
    }
    await page.keyboard.press('Escape');
  });
});
