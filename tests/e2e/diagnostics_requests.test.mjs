// The diagnostics screens ask for what they show in a fixed number of requests, however many
// paid bills their lists hold: the payment-mode breakdown of the billing tiles reads the payments
// of every paid bill in one call, never one bill detail per bill.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { runSql } from './lib/app.mjs';
import { countRequests, openInstallation, openMenu } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

const BILLS = 12;

function seedPatient(dbPath) {
  const sql = `INSERT INTO patients (id, mrn, name, legal_name, phone, age, sex)
    VALUES ('p-dx', 'P-000077', 'Ravi Kumar', 'Ravi Kumar', '9840054321', 41, 'M');`;
  runSql(dbPath, sql);
}

/**
 * Opens the dashboard and waits until its own figures are drawn and answered, so none of its
 * requests (the lab dashboard also lists lab reports) is counted against the next screen.
 */
async function openDashboardQuietly(page) {
  const dashboard = countRequests(page);
  await openMenu(page, 'Dashboard', '/dashboard');
  await page.locator('.dash__body').waitFor();
  await dashboard.settled();
  dashboard.stop();
}

test('diagnostics screens: the billing tiles of many paid bills in a fixed number of requests', skipUnlessBinary(), async () => {
  const app = await openInstallation(['lab']);
  try {
    const { page } = app;
    seedPatient(app.dbPath);
    // Twelve bills of each kind, paid Cash and UPI in turns; one of each voided with its refund.
    const orders = [
      ['order_lab_reports', { templateIds: ['lab_tmpl_cbc'] }, (d) => d.report.invoiceId],
      ['order_xray_tests', { templateIds: ['xray_tmpl_ankle'] }, (d) => d[0].invoiceId],
      ['order_usg_tests', { templateIds: ['usg_tmpl_kub'] }, (d) => d[0].invoiceId],
    ];
    for (const [command, args, billOf] of orders) {
      for (let n = 0; n < BILLS; n++) {
        const bill = billOf(
          await app.invoke(command, { patientId: 'p-dx', doctorName: null, printMrn: null, orderDate: null, ...args }),
        );
        await app.invoke('settle_invoice_payment', {
          invoiceId: bill,
          amount: 100,
          paymentMode: n % 2 ? 'UPI' : 'Cash',
          referenceNumber: null,
          shortfallAction: 'part_payment',
        });
        if (n === 0) await app.invoke('void_diagnostic_order', { invoiceId: bill });
      }
    }

    const screens = [
      ['Lab Orders & Reports', '/lab'],
      ['X-Ray Orders', '/xray'],
      ['USG Orders', '/usg'],
    ];
    for (const [label, path] of screens) {
      await openDashboardQuietly(page);
      const counter = countRequests(page);
      await openMenu(page, label, path);
      // Received: eleven live bills of 100 each, by mode as paid (the voided bill, with nothing
      // paid left on it, adds nothing).
      const received = page.locator('.dx-tile', { hasText: 'Total Received' });
      await received.getByText('₹1,100.00').first().waitFor();
      await received.locator('li').first().waitFor();
      const modes = await received.locator('li').allInnerTexts();
      assert.deepEqual(
        modes.map((m) => m.replace(/\s+/g, ' ').trim()),
        ['UPI ₹600.00', 'Cash ₹500.00'],
        `${path} breakdown`,
      );
      await counter.settled();
      counter.stop();
      assert.equal(counter.sent.get('get_invoice_detail') ?? 0, 0, `${path} reads no bill detail on opening`);
      assert.equal(counter.sent.get('list_invoice_payments'), 1, `${path} reads the payments once`);
      for (const [name, count] of counter.sent) assert.equal(count, 1, `${path} sends ${name} once, sent ${count}`);
    }

    for (const [label, path] of [
      ['Lab Payments', '/lab/payments'],
      ['X-Ray Payments', '/xray/payments'],
      ['USG Payments', '/usg/payments'],
    ]) {
      await openDashboardQuietly(page);
      const counter = countRequests(page);
      await openMenu(page, label, path);
      await page.getByText(`${BILLS} invoices`).waitFor();
      await counter.settled();
      counter.stop();
      for (const [name, count] of counter.sent) assert.equal(count, 1, `${path} sends ${name} once, sent ${count}`);
    }
    await app.screenshot('diagnostics-tiles-many-bills');
  } finally {
    await app.stop();
  }
});
