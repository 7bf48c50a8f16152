// At 01:00 in India the UTC date is still yesterday: the program and the page both run at that
// hour (the program under libfaketime, the page on Playwright's clock, both in Asia/Kolkata), and
// every date the pharmacy types or reads is the clinic's own day.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { expectValue, openInstallation, openMenu } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

// 01:00 IST on 16 December 2026.
const ONE_AM_IST = '2026-12-15T19:30:00Z';
const TODAY = '2026-12-16';

test('at 01:00 IST the GRN, Purchase History and supplier orders start on that day', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy'], { clock: ONE_AM_IST, timezone: 'Asia/Kolkata' });
  try {
    const { page } = app;

    // The goods receipt's dates.
    await openMenu(page, 'Purchases / GRN', '/purchases/new');
    await expectValue(page.locator('#grn-invoice-date'), TODAY);
    await expectValue(page.locator('#grn-received-date'), TODAY);
    await app.screenshot('clinic-day-grn-dates');

    // A receipt dated today is in Purchase History's default range, under Today.
    const product = await app.invoke('quick_create_product_for_grn', {
      input: { name: 'Cetirizine 10', itemTypeId: 1, gstPercent: 12, unitsPerPack: 10 },
    });
    const saved = await app.invoke('save_purchase', {
      supplierId: null,
      invoiceNumber: 'NIGHT-1',
      invoiceDate: TODAY,
      receivedDate: TODAY,
      totalAmount: 224,
      discount: 0,
      taxAmount: 24,
      items: [
        {
          productId: product.id,
          batchNumber: 'CTZ-1',
          expiryDate: '2028-06-30',
          quantity: 10,
          freeQuantity: 0,
          purchasePrice: 20,
          mrp: 35,
          salePrice: null,
          gstPercent: 12,
          supplierDiscountPercentage: 0,
        },
      ],
    });
    await openMenu(page, 'Purchase History', '/purchases/history');
    await expectValue(page.getByLabel('Start date'), '2026-11-16');
    await expectValue(page.getByLabel('End date'), TODAY);
    const todayGroup = page.locator('section', { has: page.getByText('Today', { exact: true }) });
    await todayGroup.getByText(saved.grnNumber).waitFor();
    await app.screenshot('clinic-day-purchase-history');

    // The payment form starts on today too, and a payment sent without a date takes it.
    await page.getByRole('button', { name: 'Record Payment' }).click();
    await expectValue(page.getByLabel('Date of Payment'), TODAY);
    await app.invoke('record_supplier_payment', {
      purchaseId: saved.purchaseId,
      paymentModeId: 'cash',
      amount: 24,
      referenceNumber: null,
      paymentDate: null,
      notes: null,
    });
    const detail = await app.invoke('get_purchase_payment_detail', { purchaseId: saved.purchaseId });
    assert.deepEqual(
      detail.payments.map((p) => p.paymentDate),
      [TODAY],
    );

    // The supplier order's date.
    await openMenu(page, 'Orders', '/orders');
    await expectValue(page.locator('#dispatch-date'), TODAY);
  } finally {
    await app.stop();
  }
});
