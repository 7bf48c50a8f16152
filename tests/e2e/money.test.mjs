// Money as a patient sees it on the counter and on paper: a sale at MRP bills the MRP and no GST
// on top of it, a bill reprinted after a return shows its refund so that it adds up, and a
// voided invoice prints as void with nothing left to pay.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openInstallation, openMenu } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';
import { addProduct, receiptLine, receiveStock } from './lib/stock.mjs';

test('a sale at MRP bills the MRP; its reprint after a return shows the refund', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  try {
    const { page } = app;
    const product = await addProduct(app, { name: 'Cetirizine 10' });
    // Received with the goods receipt's default sale price: the MRP, 22.40, tax included.
    await receiveStock(app, {
      invoiceNumber: 'INV-MRP',
      totalAmount: 300,
      items: [receiptLine(product.id, 'CTZ-1', '2028-06-30', 20, { purchasePrice: 15, mrp: 22.4, salePrice: 22.4 })],
    });

    // 10 units at MRP 22.40 with 12 % GST: 20.00 a unit before GST, 224.00 in all, not 250.88.
    await openMenu(page, 'POS / Billing', '/pos/new');
    await page.getByRole('heading', { name: 'Prescription Billing' }).waitFor();
    const search = page.getByLabel('Search products');
    await search.fill('ceti');
    await page.getByText('Space for qty').waitFor();
    await search.press(' ');
    await page.getByLabel('Quantity', { exact: true }).fill('10');
    await page.getByLabel('Quantity', { exact: true }).press('Enter');
    const line = page.locator('.pos-line').first();
    await line.getByText('MRP ₹22.40').waitFor();
    await line.getByText('₹20.00').waitFor();
    await line.locator('.pos-line__total').getByText('₹224.00').waitFor();
    const panel = page.getByRole('complementary', { name: 'Bill' });
    const totals = panel.locator('.pos-totals');
    assert.match(await totals.innerText(), /Gross · 1 item\s+₹200\.00\s+GST\s+₹24\.00/);
    await panel.locator('.pos-totals__net').getByText('₹224.00').waitFor();
    await page.getByLabel('Amount received').fill('224');
    await app.screenshot('pos-sale-at-mrp');
    await page.getByRole('button', { name: 'Save Sale' }).click();

    const bill = page.getByRole('dialog', { name: 'Pharmacy bill' });
    await bill.getByText('Sale saved successfully').waitFor();
    const sheet = bill.locator('.pos-bill-screen-only');
    await sheet.locator('.pos-bill__net').getByText('₹224.00').waitFor();
    const billNumber = (await sheet.locator('.pos-bill-title').innerText()).split(' · ')[0];
    await bill.getByRole('button', { name: 'New Sale' }).click();
    const [saved] = await app.invoke('list_sales', { startDate: null, endDate: null, status: 'all', search: billNumber });
    const detail = await app.invoke('get_sale_detail', { saleId: saved.saleId });
    assert.deepEqual(
      detail.items.map((i) => [i.quantity, i.unitPrice, i.taxAmount, i.lineTotal]),
      [[10, 20, 24, 224]],
    );
    assert.equal(detail.sale.netAmount, 224);

    // Two units come back: 44.80 refunded. The reprint shows it before the net, so that the
    // net (179.20) and the refund add up to the 224.00 paid.
    await openMenu(page, 'Sales History', '/pos/history');
    await page.getByLabel('Search sales').fill(billNumber);
    await page.locator('.sales-row', { hasText: billNumber }).click();
    const pane = page.getByRole('complementary', { name: 'Bill detail' });
    await pane.getByRole('button', { name: 'Return items' }).click();
    await pane.getByLabel('Return quantity of Cetirizine 10').fill('2');
    await pane.locator('.sales-return__approx').getByText('₹44.80').waitFor();
    await pane.getByRole('button', { name: 'Save Return' }).click();
    await pane.getByText('Sold 10 · Returned 2 · Remaining 8').waitFor();
    await pane.getByRole('button', { name: 'Reprint Bill' }).click();
    const reprint = page.getByRole('dialog', { name: 'Pharmacy bill' });
    const paper = reprint.locator('.pos-bill-screen-only');
    await paper.locator('.pos-bill__net').getByText('₹179.20').waitFor();
    const figures = await paper.locator('.pos-bill-totals').innerText();
    assert.match(figures, /Gross\s+₹200\.00\s+GST\s+₹24\.00\s+Refunded\s+-₹44\.80\s+Net Amount\s+₹179\.20/);
    assert.match(await paper.locator('.pos-bill-payments').innerText(), /Cash\s+₹224\.00/);
    await app.screenshot('pos-reprint-after-return');
    await reprint.getByRole('button', { name: 'Close Preview' }).click();

    assert.deepEqual(
      app.consoleLines.filter((l) => l.startsWith('pageerror')),
      [],
    );
  } finally {
    await app.stop();
  }
});

test('a voided invoice prints as void, with nothing left to pay', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    const created = await app.invoke('create_invoice', {
      patientId: null,
      sourceType: 'OP',
      sourceId: null,
      items: [{ description: 'Dressing', quantity: 1, unitPrice: 150 }],
      discountAmount: null,
      taxAmount: null,
    });
    const number = created.invoice.invoiceNumber;
    await app.invoke('settle_invoice_payment', {
      invoiceId: created.invoice.id,
      amount: 150,
      paymentMode: 'Card',
      referenceNumber: 'C-9',
      shortfallAction: null,
    });
    await app.invoke('void_invoice', { invoiceId: created.invoice.id });

    await openMenu(page, 'Billing', '/billing');
    await page.getByRole('heading', { name: 'Reception Billing' }).waitFor();
    await page.locator('.bill-card__head', { hasText: number }).click();
    await page.getByText('This invoice is void. No further payments needed.').waitFor();
    await page.locator('.payment-panel').getByRole('button', { name: 'Print' }).click();
    const preview = page.locator('.pos-bill-screen-only');
    await preview.getByText('VOID', { exact: true }).waitFor();
    const figures = await preview.locator('.pos-bill-totals').innerText();
    assert.match(figures, /Total\s+₹150\.00\s+Paid\s+₹0\.00\s+Balance\s+₹0\.00/);
    assert.match(await preview.locator('.pos-bill-payments').innerText(), /Card refund \/ Refund for C-9\s+-₹150\.00/);
    await app.screenshot('invoice-print-void');
    await page.getByRole('button', { name: 'Close print preview' }).click();
  } finally {
    await app.stop();
  }
});
