// The counter's and the forms' own behaviour: a short payment asked about before it becomes
// discount, the bill's paper as the screen shows it (cash round-off, a voided bill, a refund on
// 80 mm paper), each invoice's payment starting at Cash, typing into a closed picker, and the
// letterhead of a module enabled after setup.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { ARTIFACTS_DIR } from './lib/app.mjs';
import { menu, openInstallation, openMenu, waitForPath } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';
import { addProduct, receiptLine, receiveStock } from './lib/stock.mjs';

const CASH = '019f05ad-c2f4-7c3b-b37e-005655c479e2';

const listAllSales = (app) =>
  app.invoke('list_sales', {
    organizationId: null,
    facilityId: null,
    startDate: null,
    endDate: null,
    status: 'all',
    search: null,
  });

/** One unit of the batch sold through the command, paid in full in cash. */
function sellOne(app, batchId, price) {
  return app.invoke('save_sale', {
    patientId: null,
    mrnOverride: null,
    doctorId: null,
    doctorName: null,
    grossAmount: price,
    discountAmount: 0,
    taxAmount: 0,
    netAmount: price,
    items: [{ batchId, quantity: 1, unitPrice: price, gstPercent: 0, taxAmount: 0, lineTotal: price }],
    payments: [
      { paymentModeId: CASH, amount: price, payerName: null, referenceNumber: null, depositId: null, settlementStatus: null },
    ],
    organizationId: null,
    facilityId: null,
    createdBy: 'pharmacy',
  });
}

/** The organisation details setup keeps on this computer, as the first-run wizard saves them. */
async function storeOrganisation(page, legalName) {
  await page.evaluate((name) => {
    const letterhead = { name, address: '12 MG Road, Camp, Pune', phone: '+91 9876543210' };
    localStorage.setItem(
      'kalvix-lite:installation-profile',
      JSON.stringify({
        organization: {
          legalName: name,
          contactPerson: 'Dr. Asha Mehta',
          email: 'frontdesk@sunriseclinic.in',
          dialCode: '+91',
          phone: '9876543210',
          country: 'IN',
          billingAddress: '12 MG Road, Camp, Pune',
          state: 'Maharashtra',
          postalCode: '411001',
          taxId: '',
        },
        hospital: letterhead,
      }),
    );
    localStorage.setItem(
      'kalvix-lite:print-settings:reception',
      JSON.stringify({ printerType: 'thermal', headerLines: [name, letterhead.address, letterhead.phone, ''] }),
    );
  }, legalName);
}

test('a short cash payment is asked about before it is given as discount; the bill prints as the screen showed it', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  try {
    const { page } = app;
    // 181.40 a strip, no GST: cash rounds it down to 181.
    const product = await addProduct(app, { name: 'Azithral 500', gstPercent: 0 });
    await receiveStock(app, {
      invoiceNumber: 'INV-AZ',
      totalAmount: 300,
      items: [receiptLine(product.id, 'AZ-1', '2028-06-30', 10, { salePrice: 181.4, mrp: 190, gstPercent: 0 })],
    });

    await openMenu(page, 'POS / Billing', '/pos/new');
    const search = page.getByLabel('Search products');
    await search.fill('azith');
    await page.getByRole('option', { name: /Azithral 500/ }).waitFor();
    await search.press('Enter');
    await page.locator('.pos-line').first().waitFor();
    const panel = page.getByRole('complementary', { name: 'Bill' });
    await panel.getByText('Cash round-off').waitFor();
    await page.getByLabel('Amount received').fill('100');
    await panel.getByText('Short payment (auto-discount)').waitFor();

    // Save Sale asks once, naming the shortfall; going back leaves the bill unsaved.
    await page.getByRole('button', { name: 'Save Sale' }).click();
    const question = page.getByRole('dialog', { name: 'Short payment' });
    await question.getByText('₹81.00 short of ₹181.00. Give ₹81.00 as discount?').waitFor();
    await app.screenshot('counter-short-payment-question');
    await question.getByRole('button', { name: 'Go back' }).click();
    await question.waitFor({ state: 'detached' });
    assert.equal(await page.locator('.pos-line').count(), 1, 'the cart is still there');
    assert.equal(await page.getByLabel('Amount received').inputValue(), '100');
    assert.deepEqual(await listAllSales(app), []);

    // Asked again and confirmed: the bill is paid 100 with the rest as discount.
    await page.getByRole('button', { name: 'Save Sale' }).click();
    await question.getByRole('button', { name: 'Confirm' }).click();
    const bill = page.getByRole('dialog', { name: 'Pharmacy bill' });
    await bill.getByText('Sale saved successfully').waitFor();
    const [sale] = await listAllSales(app);
    assert.equal(sale.netAmount, 100);
    assert.equal(sale.amountPaid, 100);
    assert.equal(sale.paymentStatus, 'paid');
    assert.equal(Math.round(sale.discountAmount * 100), 8140);

    // The paper shows the cash round-off apart from the discount given, as the panel did.
    const totals = bill.locator('.pos-bill-screen-only .pos-bill-totals');
    await totals.locator('p', { hasText: 'Cash round-off' }).getByText('-₹0.40').waitFor();
    await totals.locator('p', { hasText: 'Discount' }).getByText('-₹81.00').waitFor();
    await totals.locator('.pos-bill__net').getByText('₹100.00').waitFor();
    await app.screenshot('counter-short-payment-bill');

    // Voided from the bill view: the header says so.
    await bill.getByLabel('Reason for voiding').fill('Customer changed mind');
    await bill.getByRole('slider', { name: 'Slide to void sale' }).press('Enter');
    await bill.getByText('Sale voided', { exact: true }).waitFor();
    assert.equal(await bill.getByText('Sale saved successfully').count(), 0);
    await bill.locator('.pos-bill-screen-only .pos-bill__stamp').getByText('VOIDED').waitFor();
    await app.screenshot('counter-voided-bill');

    // A voided bill still prints, each copy under its stamp.
    await page.evaluate(() => {
      window.__stampsPrinted = 0;
      window.print = () => {
        window.__stampsPrinted += document.querySelectorAll('.pos-bill-print-only .pos-bill__stamp').length;
      };
    });
    await bill.getByRole('button', { name: 'Print' }).click();
    await page.waitForFunction(() => window.__stampsPrinted > 0);
    await page.emulateMedia({ media: 'print' });
    const paper = page.locator('.pos-bill-print-only').first();
    await paper.locator('.pos-bill__stamp').getByText('VOIDED').waitFor();
    await paper.screenshot({ path: path.join(ARTIFACTS_DIR, 'counter-voided-bill-print.png') });
    await page.emulateMedia({ media: 'screen' });
  } finally {
    await app.stop();
  }
});

test('a refund of lakhs stays on one line of an 80 mm void print', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    const bill = await app.invoke('create_invoice', {
      patientId: null,
      sourceType: 'OP',
      sourceId: null,
      items: [{ description: 'Angioplasty package', quantity: 1, unitPrice: 123456.78 }],
      discountAmount: null,
      taxAmount: null,
    });
    await app.invoke('settle_invoice_payment', {
      invoiceId: bill.invoice.id,
      amount: 123456.78,
      paymentMode: 'UPI',
      referenceNumber: 'UPI-4242-8888',
      shortfallAction: null,
    });
    await app.invoke('void_invoice', { invoiceId: bill.invoice.id });

    await openMenu(page, 'Billing', '/billing');
    await page.locator('.bill-card__head', { hasText: bill.invoice.invoiceNumber }).click();
    await page.locator('.payment-panel').getByRole('button', { name: 'Print' }).click();
    const sheet = page.locator('.pos-bill-screen-only .invoice-sheet');
    await sheet.getByText('VOID', { exact: true }).waitFor();
    // Reception's default printer: 80 mm thermal paper.
    assert.match(await sheet.getAttribute('class'), /pos-bill-sheet--3in/);
    const refund = sheet.locator('.pos-bill-payments p', { hasText: 'UPI refund' });
    await refund.getByText('-₹1,23,456.78').waitFor();
    const amountOnOneLine = (row) =>
      row.evaluate((p) => {
        // The line boxes of the amount's text: one when it is not broken.
        const range = document.createRange();
        range.selectNodeContents(p.querySelectorAll('span')[1]);
        return new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top))).size === 1;
      });
    await app.screenshot('counter-void-refund-80mm');
    await refund.screenshot({ path: path.join(ARTIFACTS_DIR, 'counter-void-refund-80mm-line.png') });
    assert.equal(await amountOnOneLine(refund), true, 'the refund amount on the preview is on one line');

    // As printed.
    await page.emulateMedia({ media: 'print' });
    const printed = page.locator('.pos-bill-print-only .pos-bill-payments p', { hasText: 'UPI refund' }).first();
    await printed.waitFor();
    await page
      .locator('.pos-bill-print-only')
      .first()
      .screenshot({ path: path.join(ARTIFACTS_DIR, 'counter-void-refund-80mm-print.png') });
    assert.equal(await amountOnOneLine(printed), true, 'the refund amount on paper is on one line');
    await page.emulateMedia({ media: 'screen' });
  } finally {
    await app.stop();
  }
});

test('each invoice opens its payment at Cash; a mode chosen stays for that invoice only', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    const bills = [];
    for (const [description, price] of [['Consultation', 500], ['Dressing', 150]]) {
      bills.push(
        await app.invoke('create_invoice', {
          patientId: null,
          sourceType: 'OP',
          sourceId: null,
          items: [{ description, quantity: 1, unitPrice: price }],
          discountAmount: null,
          taxAmount: null,
        }),
      );
    }
    await openMenu(page, 'Billing', '/billing');
    await page.getByRole('heading', { name: 'Reception Billing' }).waitFor();
    const mode = page.locator('#payment-mode');

    // UPI on the first invoice, kept for its second payment.
    await page.locator('.bill-card__head', { hasText: bills[0].invoice.invoiceNumber }).click();
    await page.waitForFunction(() => document.querySelector('#payment-amount')?.value === '500.00');
    await mode.click();
    await page.getByRole('option', { name: 'UPI' }).click();
    await page.getByPlaceholder('UPI reference').fill('UPI-1');
    await page.locator('#payment-amount').fill('200');
    await page.getByRole('button', { name: 'Record Payment' }).click();
    await page
      .getByRole('dialog', { name: 'How should the shortfall be treated?' })
      .getByRole('button', { name: /Accept part payment/ })
      .click();
    await page.locator('.bill-card--open').getByText('UPI ·').waitFor();
    await mode.getByText('UPI', { exact: true }).waitFor();

    // The second invoice starts at Cash, with no reference carried over.
    await page.locator('.bill-card__head', { hasText: bills[1].invoice.invoiceNumber }).click();
    await page.waitForFunction(() => document.querySelector('#payment-amount')?.value === '150.00');
    await mode.getByText('Cash', { exact: true }).waitFor();
    assert.equal(await page.locator('#payment-reference').inputValue(), '');
    await app.screenshot('counter-billing-next-invoice-cash');
  } finally {
    await app.stop();
  }
});

test('the lab payments screen opens each invoice at Cash', skipUnlessBinary(), async () => {
  const app = await openInstallation(['lab']);
  try {
    const { page } = app;
    const bills = [];
    for (const [description, price] of [['CBC', 300], ['LFT', 500]]) {
      bills.push(
        await app.invoke('create_invoice', {
          patientId: null,
          sourceType: 'LAB',
          sourceId: null,
          items: [{ description, quantity: 1, unitPrice: price }],
          discountAmount: null,
          taxAmount: null,
        }),
      );
    }
    await page.evaluate(() => (window.location.hash = '#/lab/payments'));
    await waitForPath(page, '/lab/payments');
    const mode = page.locator('#payment-mode');
    await page.locator('.dx-invoice', { hasText: bills[0].invoice.invoiceNumber }).click();
    await mode.click();
    await page.getByRole('option', { name: 'UPI' }).click();
    await mode.getByText('UPI', { exact: true }).waitFor();
    await page.locator('.dx-invoice', { hasText: bills[1].invoice.invoiceNumber }).click();
    await page.locator('.dx-invoice--selected', { hasText: bills[1].invoice.invoiceNumber }).waitFor();
    await mode.getByText('Cash', { exact: true }).waitFor();
    await app.screenshot('counter-lab-payments-next-invoice-cash');
  } finally {
    await app.stop();
  }
});

test('typing a name on the closed Doctor field of OP registration picks the doctor', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    for (const [name, registrationNumber] of [['Varun Mehta', 'MMC-1001'], ['Arun Kumar', 'MMC-1002']]) {
      await app.invoke('save_doctor', { id: null, name, registrationNumber });
    }
    await openMenu(page, 'OP Registration', '/op');
    const doctor = page.getByRole('combobox', { name: 'Doctor', exact: true });
    await doctor.waitFor();
    await doctor.focus();
    await page.keyboard.type('Arun');
    // The list opened at the first key, filtered by what was typed: the name that starts with it first.
    await page.getByRole('option', { name: 'Arun Kumar' }).waitFor();
    await page.getByRole('option', { name: 'Varun Mehta' }).waitFor();
    await app.screenshot('counter-op-doctor-typed');
    await page.keyboard.press('Enter');
    await doctor.getByText('Arun Kumar', { exact: true }).waitFor();
    assert.equal(await page.getByRole('listbox').count(), 0);
  } finally {
    await app.stop();
  }
});

test('a module enabled after setup prints the clinic letterhead on its first bill', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    await storeOrganisation(page, 'Sunrise Multispeciality Clinic');
    await page.reload();
    await menu(page).waitFor();

    await page.evaluate(() => (window.location.hash = '#/settings'));
    await page.getByRole('tab', { name: 'Admin' }).click();
    await page.getByRole('button', { name: 'Enable Pharmacy' }).click();
    await page.getByText('This computer can log into: Reception, Pharmacy.').waitFor();

    const product = await addProduct(app, { name: 'Dolo 650', gstPercent: 0 });
    await receiveStock(app, {
      invoiceNumber: 'INV-DL',
      totalAmount: 100,
      items: [receiptLine(product.id, 'DL-1', '2028-06-30', 10, { salePrice: 30, mrp: 35, gstPercent: 0 })],
    });
    const [batch] = await app.invoke('get_product_batches', { productId: product.id, facilityId: null });
    const saved = await sellOne(app, batch.batchId, 30);

    // Signed in to the pharmacy, its first bill carries the clinic's name, address and phone.
    await page.locator('body').click();
    await page.keyboard.press('Control+2');
    await waitForPath(page, '/dashboard');
    await openMenu(page, 'Sales History', '/pos/history');
    await page.locator('.sales-row', { hasText: saved.billNumber }).click();
    await page.getByRole('button', { name: 'Reprint Bill' }).click();
    const sheet = page.getByRole('dialog', { name: 'Pharmacy bill' }).locator('.pos-bill-screen-only .pos-bill__head');
    await sheet.locator('.pos-bill-org').getByText('Sunrise Multispeciality Clinic').waitFor();
    await sheet.getByText('12 MG Road, Camp, Pune').waitFor();
    await sheet.getByText('+91 9876543210').waitFor();
    assert.equal(await sheet.getByText('Pharmacy Bill').count(), 0);
    await app.screenshot('counter-enabled-later-letterhead');
  } finally {
    await app.stop();
  }
});
