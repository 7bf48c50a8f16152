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
    // Headed as what it is: a reprint, not a sale just saved.
    await paper.locator('.pos-billview__saved').getByText('Reprint of a saved bill').waitFor();
    assert.equal(await reprint.getByText('Sale saved successfully').count(), 0);
    await paper.locator('.pos-bill__net').getByText('₹179.20').waitFor();
    const figures = await paper.locator('.pos-bill-totals').innerText();
    assert.match(figures, /Gross\s+₹200\.00\s+GST\s+₹24\.00\s+Refunded\s+-₹44\.80\s+Net Amount\s+₹179\.20/);
    assert.match(await paper.locator('.pos-bill-payments').innerText(), /Cash\s+₹224\.00/);
    await app.screenshot('pos-reprint-after-return');
    await reprint.getByRole('button', { name: 'Close Preview' }).click();

    // The sales register reads the bill as the history does: paid, part of it returned.
    await openMenu(page, 'Reports', '/reports');
    await page.getByRole('tab', { name: 'Sales' }).click();
    const row = page.locator('.ph-report-row', { hasText: billNumber });
    await row.getByText('return partial').waitFor();
    assert.deepEqual(await row.locator('.k-badge').allInnerTexts(), ['completed', 'paid', 'return partial']);
    await app.screenshot('pharmacy-register-paid-return-partial');

    assert.deepEqual(
      app.consoleLines.filter((l) => l.startsWith('pageerror')),
      [],
    );
  } finally {
    await app.stop();
  }
});

test('a cash bill rounded down previews and refunds what was paid for it', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  try {
    const { page } = app;
    const product = await addProduct(app, { name: 'Pantoprazole 40' });
    await receiveStock(app, {
      invoiceNumber: 'INV-RND',
      totalAmount: 400,
      items: [receiptLine(product.id, 'PAN-1', '2028-06-30', 10, { purchasePrice: 40, mrp: 100, salePrice: 82.41 })],
    });
    const [batch] = await app.invoke('get_product_batches', { productId: product.id, facilityId: null });
    // 2 × 82.41 with 12 % GST is 184.60; cash rounded it down to 184.00, all that was paid.
    const saved = await app.invoke('save_sale', {
      patientId: null,
      mrnOverride: null,
      doctorId: null,
      doctorName: null,
      grossAmount: 164.82,
      discountAmount: 0.6,
      taxAmount: 19.78,
      netAmount: 184,
      items: [
        { batchId: batch.batchId, quantity: 2, unitPrice: 82.41, gstPercent: 12, taxAmount: 19.78, lineTotal: 184.6 },
      ],
      payments: [
        {
          paymentModeId: '019f05ad-c2f4-7c3b-b37e-005655c479e2',
          amount: 184,
          payerName: null,
          referenceNumber: null,
          settlementStatus: null,
          depositId: null,
        },
      ],
      organizationId: null,
      facilityId: null,
      createdBy: 'pharmacy',
    });

    await openMenu(page, 'Sales History', '/pos/history');
    await page.getByLabel('Search sales').fill(saved.billNumber);
    await page.locator('.sales-row', { hasText: saved.billNumber }).click();
    const pane = page.getByRole('complementary', { name: 'Bill detail' });
    await pane.getByRole('button', { name: 'Return items' }).click();
    await pane.getByLabel('Return quantity of Pantoprazole 40').fill('2');
    // The preview is the refund: 184.00, not the 184.60 the line says.
    await pane.locator('.sales-return__approx').getByText('₹184.00').waitFor();
    await pane.getByRole('button', { name: 'Save Return' }).click();
    await pane.getByText('Sold 2 · Returned 2 · Remaining 0').waitFor();
    await pane.locator('.sales-badges').getByText('refunded').waitFor();
    assert.match(await pane.locator('.sales-detail__grid').innerText(), /Refunded\s+₹184\.00\s+Net\s+₹0\.00/);
    const [after] = await app.invoke('list_sales', {
      startDate: null,
      endDate: null,
      status: 'all',
      search: saved.billNumber,
    });
    assert.deepEqual([after.refundAmount, after.amountPaid, after.paymentStatus], [184, 0, 'refunded']);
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
