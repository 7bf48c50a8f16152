// A day at the pharmacy counter: a product found by typing, units taken from two batches, cash
// with change, the bill's print preview, the bill found again in the sales history and one unit
// returned, then the dashboard, the reports and the old system's sales brought in.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import * as XLSX from '@e965/xlsx';
import { expectValue, openInstallation, openMenu, openSettingsTab } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';
import { addProduct, receiptLine, receiveStock } from './lib/stock.mjs';

// The previous system's Sales Detail Report: a title row, the header with Invoice No in column
// D, a bill whose number repeats on every line, and date cells holding day numbers.
function legacyWorkbook(file) {
  const header = ['Sl', 'Branch', 'Type', 'Invoice No', 'Item Name', 'Invoice Date', 'Patient Name', 'Payment Method',
    'Total Amount', 'Batch No', 'Expiry Date', 'Qty', 'Amount', 'GST Amount'];
  const rows = [
    ['Sales Detail Report'],
    header,
    [1, 'Main', 'Sale', 'OLD-101', 'Amoxyclav 625', 45366, 'Meena', 'Cash', 168, 'OLD1', 46112, 2, 112, 12],
    [2, 'Main', 'Sale', 'OLD-101', 'Old Cough Syrup', 45366, 'Meena', 'Cash', 168, '', '', 1, 56, 6],
  ];
  const sheet = XLSX.utils.aoa_to_sheet(rows);
  sheet.F3.z = 'dd-mm-yyyy';
  sheet.F4.z = 'dd-mm-yyyy';
  sheet.K3.z = 'dd-mm-yyyy';
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, sheet, 'Sales');
  writeFileSync(file, XLSX.write(book, { type: 'buffer', bookType: 'xlsx' }));
}

test('point of sale: two batches, cash with change, print, history return, dashboard, reports, legacy import', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  const dir = mkdtempSync(path.join(tmpdir(), 'kalvix-sales-'));
  try {
    const { page } = app;
    const product = await addProduct(app, {
      name: 'Amoxyclav 625',
      drugSchedule: 'H',
      moleculeName: 'Amoxicillin + Clavulanic Acid',
      compositionStrength: '500mg + 125mg',
    });
    // Two batches: the one expiring first holds only two units.
    await receiveStock(app, {
      invoiceNumber: 'INV-77',
      totalAmount: 360,
      items: [receiptLine(product.id, 'AMX-EARLY', '2027-01-31', 2), receiptLine(product.id, 'AMX-LATE', '2028-06-30', 10)],
    });

    // Find the product by typing, Space for a quantity, 3 units.
    await openMenu(page, 'POS / Billing', '/pos/new');
    await page.getByRole('heading', { name: 'Prescription Billing' }).waitFor();
    await page.getByText('No items yet').waitFor();
    const search = page.getByLabel('Search products');
    await search.fill('amox');
    await page.getByRole('option', { name: /Amoxyclav 625/ }).waitFor();
    await page.getByText('Space for qty').waitFor();
    await app.screenshot('pos-search');
    await search.press(' ');
    await page.getByLabel('Quantity', { exact: true }).fill('3');
    await page.getByLabel('Quantity', { exact: true }).press('Enter');
    const lines = page.locator('.pos-line');
    await lines.nth(1).waitFor();
    assert.equal(await lines.count(), 2);
    await lines.nth(0).getByText('Batch AMX-EARLY').waitFor();
    await lines.nth(1).getByText('Batch AMX-LATE').waitFor();
    await expectValue(page.getByLabel('Quantity of Amoxyclav 625').nth(0), '2');
    await expectValue(page.getByLabel('Quantity of Amoxyclav 625').nth(1), '1');

    // The bill parked as this window's draft comes back after a reload.
    await page.getByRole('button', { name: 'Save Draft' }).click();
    await page.getByText('Draft saved for this session. It will be cleared when this bill is completed.').waitFor();
    await page.reload();
    await page.getByText('Session draft restored.').waitFor();
    await page.locator('.pos-line').nth(1).waitFor();
    assert.equal(await page.locator('.pos-line').count(), 2);

    // 150 + 18 GST = 168; 500 in cash leaves 332 to hand back.
    const panel = page.getByRole('complementary', { name: 'Bill' });
    await panel.getByText('Gross · 2 items').waitFor();
    await panel.locator('.pos-totals__net').getByText('₹168.00').waitFor();
    await page.getByLabel('Amount received').fill('500');
    await panel.getByText('Change to return:').waitFor();
    await panel.locator('.pos-payment__change').getByText('₹332.00').waitFor();
    await app.screenshot('pos-cart-cash-change');
    await page.getByRole('button', { name: 'Save Sale' }).click();

    // The bill as it prints.
    const bill = page.getByRole('dialog', { name: 'Pharmacy bill' });
    await bill.getByText('Sale saved successfully').waitFor();
    const screen = bill.locator('.pos-bill-screen-only');
    await screen.getByText('Pharmacy Bill').waitFor();
    await screen.locator('.pos-bill__net').getByText('₹168.00').waitFor();
    await screen.locator('.pos-bill-payments').getByText('₹168.00').waitFor();
    const billNumber = (await screen.locator('.pos-bill-title').innerText()).split(' · ')[0];
    assert.match(billNumber, /^PRM\/\d{4}\/\d{2}\/0001$/);
    await app.screenshot('pos-bill-preview');
    await bill.getByRole('button', { name: 'New Sale' }).click();
    await page.getByText('No items yet').waitFor();
    // The completed bill took the draft with it.
    assert.equal(await app.invoke('get_pos_session_draft', { sessionId: await page.evaluate(() => sessionStorage.getItem('kalvix-lite-pos-draft-session')) }), null);

    // Stock left: the early batch is empty, the late one has 9.
    let batches = await app.invoke('get_product_batches', { productId: product.id, facilityId: null });
    assert.deepEqual(batches.map((b) => [b.batchNumber, b.stockQty]), [['AMX-LATE', 9]]);

    // Sales history: the bill, and one unit of the late batch back.
    await openMenu(page, 'Sales History', '/pos/history');
    await page.getByRole('heading', { name: 'Sales History' }).waitFor();
    await page.getByLabel('Search sales').fill(billNumber);
    const row = page.locator('.sales-row', { hasText: billNumber });
    await row.waitFor();
    await row.click();
    const detail = page.getByRole('complementary', { name: 'Bill detail' });
    await detail.getByText('Sold 2 · Returned 0 · Remaining 2').waitFor();
    await detail.getByRole('button', { name: 'Return items' }).click();
    // Lines are listed by their ids: find the late batch's line by its text.
    const late = detail.locator('.sales-line', { hasText: 'AMX-LATE' });
    await late.getByLabel('Return quantity of Amoxyclav 625').fill('1');
    await detail.locator('.sales-return__approx').getByText('₹56.00').waitFor();
    await app.screenshot('sales-history-return');
    await detail.getByRole('button', { name: 'Save Return' }).click();
    await late.getByText('Sold 1 · Returned 1 · Remaining 0').waitFor();
    await detail.getByText('return partial').waitFor();
    await detail.locator('.sales-detail__net').getByText('₹112.00').waitFor();
    await app.screenshot('sales-history-returned');
    batches = await app.invoke('get_product_batches', { productId: product.id, facilityId: null });
    assert.deepEqual(batches.map((b) => [b.batchNumber, b.stockQty]), [['AMX-LATE', 10]]);

    // The dashboard counts today's bill; its revenue is the day's sales less the refund, as the
    // Financials report gives it: 168 - 56.
    await openMenu(page, 'Dashboard', '/dashboard');
    const salesTile = page.locator('.dash-tile', { hasText: "Today's Sales" });
    await salesTile.locator('.dash-tile__value').getByText('1', { exact: true }).waitFor();
    await page.getByText('₹112.00').waitFor();
    await app.screenshot('pharmacy-dashboard');

    // Reports: the day's financials.
    await openMenu(page, 'Reports', '/reports');
    await page.getByRole('tab', { name: 'Financials' }).click();
    await page.getByText('Daily Sales, Refunds & Profit').waitFor();
    await page.locator('.report-stat', { hasText: 'Total Collections' }).getByText('₹168.00').waitFor();
    await app.screenshot('pharmacy-reports-financials');

    // The old system's bills: one invoice whose number repeats on each line, dates as day numbers.
    const file = path.join(dir, 'sales-detail.xlsx');
    legacyWorkbook(file);
    await openSettingsTab(page, 'Import Old Data');
    await page.getByRole('tab', { name: 'Import Legacy Sales History' }).click();
    await page.getByLabel('Sales Detail Report file').setInputFiles(file);
    await page.getByText('Imported 1 invoices and 2 item lines. 0 existing or invalid invoices skipped.').waitFor();
    await app.screenshot('legacy-sales-imported');
    const old = await app.invoke('list_sales', { startDate: '2024-03-15', endDate: '2024-03-15', status: 'all', search: 'OLD-101' });
    assert.equal(old.length, 1);
    assert.equal(old[0].itemCount, 2);
    assert.equal(old[0].billDate, '2024-03-15');

    assert.deepEqual(
      app.consoleLines.filter((l) => l.startsWith('pageerror')),
      [],
    );
  } finally {
    rmSync(dir, { recursive: true, force: true });
    await app.stop();
  }
});

test('pharmacy reports: the Sales tab adds up every bill of the period and draws its register as scrolled', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  try {
    const { page } = app;
    const product = await addProduct(app, { name: 'Cetirizine 10' });
    await receiveStock(app, { invoiceNumber: 'INV-CT', totalAmount: 9000, items: [receiptLine(product.id, 'CT-1', '2028-06-30', 300)] });
    const [batch] = await app.invoke('get_product_batches', { productId: product.id, facilityId: null });
    // More bills than the register's first page: 50 + 12 % GST = 56 each.
    const BILLS = 205;
    for (let n = 0; n < BILLS; n++) {
      await app.invoke('save_sale', {
        patientId: null,
        mrnOverride: null,
        doctorId: null,
        doctorName: null,
        grossAmount: 50,
        discountAmount: 0,
        taxAmount: 6,
        netAmount: 56,
        items: [{ batchId: batch.batchId, quantity: 1, unitPrice: 50, gstPercent: 12, taxAmount: 6, lineTotal: 56 }],
        payments: [
          {
            paymentModeId: '019f05ad-c2f4-7c3b-b37e-005655c479e2',
            amount: 56,
            payerName: null,
            referenceNumber: null,
            depositId: null,
            settlementStatus: null,
          },
        ],
        organizationId: null,
        facilityId: null,
        createdBy: 'pharmacy',
      });
    }

    await openMenu(page, 'Reports', '/reports');
    await page.getByRole('tab', { name: 'Sales' }).click();
    await page.locator('.report-stat', { hasText: 'Bills' }).getByText(String(BILLS), { exact: true }).waitFor();
    await page.locator('.report-stat', { hasText: 'Net Sales' }).getByText('₹11,480.00').waitFor();
    const rows = page.locator('.ph-report-row');
    await rows.first().waitFor();
    assert.ok((await rows.count()) < BILLS, 'the register starts with its first page');
    // Scrolled to its end, the rest of the period's bills follow, each once.
    for (let i = 0; i < 20 && (await rows.count()) < BILLS; i++) {
      const shown = await rows.count();
      await rows.last().scrollIntoViewIfNeeded();
      await page.waitForFunction(
        ([selector, before]) => document.querySelectorAll(selector).length > before,
        ['.ph-report-row', shown],
      );
    }
    assert.equal(await rows.count(), BILLS);
    const numbers = await page.locator('.ph-report-row__title').allInnerTexts();
    assert.equal(new Set(numbers).size, BILLS);
    await app.screenshot('pharmacy-reports-sales');
    assert.deepEqual(
      app.consoleLines.filter((l) => l.startsWith('pageerror')),
      [],
    );
  } finally {
    await app.stop();
  }
});

// The installation's calendar day `days` from today, as its clock (this computer's) reads it.
function localDay(days) {
  const d = new Date();
  d.setDate(d.getDate() + days);
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

test('point of sale: an expired batch is shown last, marked and never sold', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  try {
    const { page } = app;
    const product = await addProduct(app, { name: 'Levocetirizine 5' });
    const stale = await addProduct(app, { name: 'Stale Cough Syrup' });
    // The batch that expired yesterday would come first by expiry; one expiring today still sells.
    await receiveStock(app, {
      invoiceNumber: 'INV-EXP',
      totalAmount: 450,
      items: [
        receiptLine(product.id, 'LC-OLD', localDay(-1), 5),
        receiptLine(product.id, 'LC-TODAY', localDay(0), 5),
        receiptLine(stale.id, 'SC-OLD', localDay(-30), 5),
      ],
    });

    await openMenu(page, 'POS / Billing', '/pos/new');
    await page.getByText('No items yet').waitFor();
    const search = page.getByLabel('Search products');
    await search.fill('levoc');
    await page.getByRole('option', { name: /Levocetirizine 5/ }).waitFor();
    await search.press('Enter');
    const line = page.locator('.pos-line');
    await line.getByText('Batch LC-TODAY').waitFor();
    assert.equal(await line.count(), 1);

    // The batch menu: the sellable batch, then the expired one, marked and not pickable.
    await line.getByText('Batch LC-TODAY').click();
    const menu = line.locator('.pos-batches');
    const expired = menu.locator('.pos-batch', { hasText: 'LC-OLD' });
    await expired.getByText('Expired', { exact: true }).waitFor();
    assert.deepEqual(
      await menu.locator('.pos-batch strong').allInnerTexts(),
      ['LC-TODAY', 'LC-OLD'],
    );
    assert.equal(await expired.isDisabled(), true);
    await app.screenshot('pos-batch-menu-expired');
    await expired.click({ force: true });
    await line.getByText('Batch LC-TODAY').waitFor();

    // A product whose only stock has expired says so, and nothing is added.
    await search.fill('stale');
    await page.getByRole('option', { name: /Stale Cough Syrup/ }).waitFor();
    await search.press('Enter');
    await page.getByText('All stock of Stale Cough Syrup has expired and cannot be sold.').waitFor();
    assert.equal(await page.locator('.pos-line').count(), 1);
    await app.screenshot('pos-expired-only-warning');

    // The inventory names the expired stock.
    await openMenu(page, 'Inventory', '/inventory');
    const row = page.locator('.inv-row', { hasText: 'Stale Cough Syrup' });
    await row.getByText('Expired', { exact: true }).waitFor();
    assert.deepEqual(
      app.consoleLines.filter((l) => l.startsWith('pageerror')),
      [],
    );
  } finally {
    await app.stop();
  }
});
