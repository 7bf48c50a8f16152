// The lab desk's path: a CBC and an LFT ordered and billed for a patient, paid, results entered
// with one high and one low value, finalised and printed; an X-ray ordered, paid and voided; the
// lab dashboard, the diagnostics report and the test catalogue.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { runSql } from './lib/app.mjs';
import { countRequests, expectValue, holdAnswers, openInstallation, openMenu, waitForPath } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

// The patient is registered by reception (tested on its own); here she is simply on file.
function seedPatient(dbPath) {
  const sql = `INSERT INTO patients (id, mrn, name, legal_name, phone, age, sex)
    VALUES ('p-lab', 'P-000042', 'Meera Nair', 'Meera Nair', '9840012345', 34, 'F');`;
  runSql(dbPath, sql);
}

/** Opens a combobox, types into it and picks the option. */
async function pick(page, selector, text, option) {
  await page.locator(selector).click();
  await page.locator('.k-combo__input').fill(text);
  await page.getByRole('option', { name: option }).click();
}

test('lab: order, pay, enter flagged results, finalise and print; an X-ray voided; the dashboard', skipUnlessBinary(), async () => {
  const app = await openInstallation(['lab']);
  try {
    const { page } = app;
    seedPatient(app.dbPath);

    // Order a CBC and an LFT: one bill, and the result screen of the CBC opens.
    await openMenu(page, 'Lab Orders & Reports', '/lab');
    await page.getByRole('heading', { name: 'Lab Reports' }).waitFor();
    await page.getByText('No lab reports found').waitFor();
    await pick(page, '#labPatient', 'Meera', /Meera Nair/);
    await pick(page, '#labTemplate', 'LFT', 'LFT');
    await pick(page, '#labTemplate', 'CBC', /^CBC/);
    await page.getByText('Hematology · Rs 300.00').waitFor();
    await app.screenshot('lab-order-form');
    await page.getByRole('button', { name: 'Order & Bill 2 Tests' }).click();
    await page.getByRole('heading', { name: 'CBC' }).waitFor();
    const reportPath = await page.evaluate(() => window.location.hash.replace(/^#/, ''));
    assert.match(reportPath, /^\/lab\/[0-9a-f-]{36}$/);
    await page.getByText('Print becomes available after all 2 tests in this order are finalized.').waitFor();

    // Collect the payment: the balance is filled in, and the paid bill's print opens.
    await page.getByRole('button', { name: 'Collect Payment' }).click();
    await waitForPath(page, '/lab/payments');
    await page.waitForFunction(() => document.querySelector('#payment-amount')?.value === '800.00');
    await app.screenshot('lab-payments');
    await page.getByRole('button', { name: 'Record Payment' }).click();
    const invoicePreview = page.locator('.pos-bill-screen-only');
    await invoicePreview.getByText('Lab Invoice').waitFor();
    await page.getByRole('button', { name: 'Close print preview' }).click();
    await page.locator('.dx-invoice', { hasText: 'paid' }).waitFor();

    // Results: haemoglobin below the female range, WBC above the range.
    await page.goto(`${app.url}#${reportPath}`);
    await page.getByRole('heading', { name: 'CBC' }).waitFor();
    await page.getByLabel('Hemoglobin result').fill('10.8');
    await page.getByLabel('Total WBC Count result').fill('12500');
    await page.getByLabel('Platelet Count result').fill('250000');
    await page.getByRole('row', { name: /Hemoglobin/ }).getByLabel('Low result').waitFor();
    await page.getByRole('row', { name: /Total WBC Count/ }).getByLabel('High result').waitFor();
    assert.equal(await page.getByRole('row', { name: /Platelet Count/ }).locator('.dx-flag').count(), 0);
    await app.screenshot('lab-result-entry');
    await page.getByRole('button', { name: 'Save Draft' }).click();
    await page.getByText('Draft saved.').waitFor();
    await page.getByRole('button', { name: 'Finalize Report' }).click();
    await page.getByText(/— read-only$/).waitFor();

    // The LFT of the same order, finalised; then the order prints.
    await page.locator('.dx-together__test', { hasText: 'LFT' }).click();
    await page.getByRole('heading', { name: 'LFT' }).waitFor();
    await page.getByLabel('Total Bilirubin result').fill('0.8');
    await page.getByLabel('SGPT (ALT) result').fill('30');
    await page.getByRole('button', { name: 'Finalize Report' }).click();
    await page.getByText(/— read-only$/).waitFor();
    await page.getByRole('button', { name: 'Print' }).click();
    const sheet = page.locator('.pos-bill-screen-only .lab-sheet');
    await sheet.getByText('Laboratory Report').waitFor();
    await sheet.getByText('Meera Nair').waitFor();
    await page.locator('.pos-preview__title', { hasText: '2 lab tests' }).waitFor();
    const sheetText = await sheet.innerText();
    assert.match(sheetText, /Hemoglobin\s+10\.8 ↓/);
    assert.match(sheetText, /Total WBC Count\s+12500 ↑/);
    assert.match(sheetText, /MRN:\s+P-000042/);
    assert.doesNotMatch(sheetText, /MCV/); // parameters left blank are not printed
    await app.screenshot('lab-report-print');
    await page.getByRole('button', { name: 'Close print preview' }).click();
    await app.screenshot('lab-report-final');

    // The work list: one card, final and paid.
    await openMenu(page, 'Lab Orders & Reports', '/lab');
    const card = page.locator('.dx-card', { hasText: 'Meera Nair' });
    await card.getByText('Final', { exact: true }).waitFor();
    await card.getByText('Payment: paid').waitFor();
    await page.locator('.dx-tile', { hasText: 'Total Received' }).getByText('₹800.00').first().waitFor();
    await app.screenshot('lab-orders');

    // An X-ray ordered and paid, then voided with its refund.
    await openMenu(page, 'X-Ray Orders', '/xray');
    await pick(page, '#xrayPatient', 'Meera', /Meera Nair/);
    await pick(page, '#xrayTemplate', 'Chest PA', /Chest PA View/);
    await page.getByRole('button', { name: 'Order & Bill Study' }).click();
    const xrayCard = page.locator('.dx-card', { hasText: 'Chest PA View' });
    await xrayCard.getByText('Payment: pending').waitFor();
    await xrayCard.getByRole('button', { name: 'Collect Payment' }).click();
    await waitForPath(page, '/xray/payments');
    await page.waitForFunction(() => document.querySelector('#payment-amount')?.value === '300.00');
    await page.getByRole('button', { name: 'Record Payment' }).click();
    await page.getByRole('button', { name: 'Close print preview' }).click();
    const slider = page.locator('.k-slide');
    await slider.waitFor();
    assert.match(await slider.innerText(), /Slide to void bill & refund ₹300\.00/);
    await slider.focus();
    await page.keyboard.press('Enter');
    await page.locator('.dx-pay__rows').getByText('Cash refund ·').waitFor();
    await app.screenshot('xray-payments-voided');
    await openMenu(page, 'X-Ray Orders', '/xray');
    await xrayCard.getByText('Voided').waitFor();
    await xrayCard.getByRole('button', { name: 'Rebill Order' }).waitFor();
    await app.screenshot('xray-orders');

    // The dashboard: one patient today, both tests finalised, nothing outstanding.
    await openMenu(page, 'Dashboard', '/dashboard');
    await page.getByText('Lab — today at a glance.').waitFor();
    const tile = (label) => page.locator('.dash-tile', { hasText: label }).locator('.dash-tile__value');
    await page.locator('.dash-tile', { hasText: 'Finalized Today' }).waitFor();
    assert.equal(await tile("Today's OP Patients").innerText(), '1');
    assert.equal(await tile('Pending Reports').innerText(), '0');
    assert.equal(await tile('Finalized Today').innerText(), '2');
    assert.equal(await tile('Outstanding Invoices').innerText(), '0');
    await app.screenshot('lab-dashboard');

    // "Manage tests" opens the catalogue editor in Settings.
    await page.getByRole('button', { name: /Manage tests/ }).click();
    await waitForPath(page, '/settings');
    await page.getByRole('tab', { name: 'Manage Lab Tests', selected: true }).waitFor();
    await page.locator('.dx-catalogue__item', { hasText: 'CBC' }).click();
    await page.getByLabel('Hemoglobin reference range').waitFor();
    await app.screenshot('lab-setup-tests');
    await page.getByRole('tab', { name: 'Manage USG Tests' }).click();
    await page.locator('.dx-catalogue__item', { hasText: 'USG KUB' }).click();
    await page.getByRole('button', { name: 'Save Price' }).waitFor();
    await app.screenshot('lab-setup-usg');
    await page.getByRole('tab', { name: 'Lab Technician' }).click();
    await page.getByLabel('Technician Name').fill('R. Prakash');
    await page.getByLabel('Qualification').fill('DMLT');
    await page.getByRole('button', { name: 'Save Details' }).click();
    await page.getByText('Lab technician details saved on this computer.').waitFor();
    await page.getByRole('button', { name: 'Saved' }).waitFor();
    await app.screenshot('lab-setup-technician');

    // An unpaid order: one test taken off, then the whole order cancelled with its bill.
    await openMenu(page, 'Lab Orders & Reports', '/lab');
    await pick(page, '#labPatient', 'Meera', /Meera Nair/);
    await pick(page, '#labTemplate', 'Urine R/E', /Urine R\/E/);
    await pick(page, '#labTemplate', 'RFT', /^RFT/);
    await page.getByRole('button', { name: 'Order & Bill 2 Tests' }).click();
    await page.getByRole('heading', { name: 'RFT' }).waitFor();
    await page.getByRole('button', { name: 'Cancel Urine R/E' }).click();
    const testDialog = page.getByRole('dialog', { name: 'Cancel Urine R/E?' });
    await testDialog.getByText('The other 1 test are unaffected.', { exact: false }).waitFor();
    await app.screenshot('lab-cancel-test');
    await testDialog.getByRole('button', { name: 'Cancel Test' }).click();
    await page.getByText('Urine R/E cancelled and taken off the bill.').waitFor();
    await page.getByRole('button', { name: 'Cancel Order' }).click();
    await page.getByRole('dialog', { name: 'Cancel lab order?' }).getByRole('button', { name: 'Cancel Order' }).click();
    await waitForPath(page, '/lab');
    await page.locator('.dx-card', { hasText: 'RFT' }).getByText('Cancelled Order').waitFor();
    await app.screenshot('lab-orders-cancelled');

    // The diagnostics report for today.
    await openMenu(page, 'Admin Reports', '/lab/reports');
    await page.getByRole('heading', { name: 'Lab, X-Ray & USG Admin Reports' }).waitFor();
    const labBlock = page.locator('.dx-lab-report__block', { hasText: 'Lab Tests' });
    const labFinancials = labBlock.locator('.report-metrics', { hasText: 'Financials' });
    await labFinancials.getByText('Received · Cash').waitFor();
    assert.match(await labFinancials.innerText(), /Amount Received\s+₹800\.00/);
    assert.match(await labBlock.innerText(), /Tests Cancelled\s+2/);
    const xrayBlock = page.locator('.dx-lab-report__block', { hasText: 'X-Ray Studies' });
    assert.match(await xrayBlock.innerText(), /Studies Cancelled\s+1/);
    await app.screenshot('lab-admin-report');
  } finally {
    await app.stop();
  }
});

test('lab payments: a payment above the balance is refused with billing\'s text and nothing is sent', skipUnlessBinary(), async () => {
  const app = await openInstallation(['lab']);
  try {
    const { page } = app;
    seedPatient(app.dbPath);
    const order = (templateIds) =>
      app.invoke('order_lab_reports', { patientId: 'p-lab', templateIds, doctorName: null, printMrn: null, orderDate: null });
    // A CBC with an LFT (₹800.00), then a CBC alone (₹300.00).
    const both = (await order(['lab_tmpl_cbc', 'lab_tmpl_lft'])).report.invoiceId;
    const cbc = (await order(['lab_tmpl_cbc'])).report.invoiceId;
    const numberOf = async (id) => (await app.invoke('get_invoice_detail', { invoiceId: id })).invoice.invoiceNumber;
    const row = async (id) => page.locator('.dx-invoice', { hasText: await numberOf(id) });

    await openMenu(page, 'Lab Payments', '/lab/payments');
    await page.getByRole('heading', { name: 'Lab Payments' }).waitFor();
    const amount = page.locator('#payment-amount');
    const record = page.getByRole('button', { name: 'Record Payment' });
    const typeAmount = async (text) => {
      await amount.click();
      await page.keyboard.press('Control+A');
      await page.keyboard.press('Backspace');
      await page.keyboard.type(text);
    };

    // ₹650 typed on the ₹800 bill falls short of it; the same ₹650 on the ₹300 bill is refused.
    await (await row(both)).click();
    await page.getByText('Balance due: 800.00').waitFor();
    await typeAmount('650');
    await page.getByText('Short of the balance due', { exact: false }).waitFor();
    const requests = countRequests(page);
    await (await row(cbc)).click();
    await page.getByText('Balance due: 300.00').waitFor();
    await expectValue(amount, '650');
    await page.getByText('Payment cannot exceed the balance due.').waitFor();
    assert.equal(await record.isDisabled(), true);
    await amount.press('Enter');
    await app.screenshot('lab-payments-above-balance');
    await requests.settled();
    requests.stop();
    assert.equal(requests.sent.get('settle_invoice_payment') ?? 0, 0);
    for (const id of [both, cbc]) {
      assert.deepEqual((await app.invoke('get_invoice_detail', { invoiceId: id })).payments, []);
    }

    // Typed again, ₹350 stops at the balance, and the bill is paid in full.
    await typeAmount('350');
    await expectValue(amount, '300');
    assert.equal(await page.getByText('Payment cannot exceed the balance due.').count(), 0);
    await record.click();
    await page.locator('.pos-bill-screen-only').getByText('Lab Invoice').waitFor();
    await page.getByRole('button', { name: 'Close print preview' }).click();
    await (await row(cbc)).getByText('paid').waitFor();
    const paid = await app.invoke('get_invoice_detail', { invoiceId: cbc });
    assert.deepEqual(
      paid.payments.map((p) => [p.amount, p.paymentMode]),
      [[300, 'Cash']],
    );
  } finally {
    await app.stop();
  }
});

test('lab results typed with Tab land in the results, and Save Draft leaves the catalogue\'s ranges as they were', skipUnlessBinary(), async () => {
  const app = await openInstallation(['lab']);
  try {
    const { page } = app;
    seedPatient(app.dbPath);
    const ranges = async (templateId) =>
      (await app.invoke('get_lab_template', { templateId })).fields.map((f) => [f.fieldName, f.referenceRange]);
    const order = async (templateId) =>
      (
        await app.invoke('order_lab_reports', {
          patientId: 'p-lab',
          templateIds: [templateId],
          doctorName: null,
          printMrn: null,
          orderDate: null,
        })
      ).report.id;
    const focused = () =>
      page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent);
    const type = (text) => page.keyboard.type(text, { delay: 15 });

    // A CBC: the technician clicks the first result and types every value followed by Tab.
    const cbcRanges = await ranges('lab_tmpl_cbc');
    const cbc = await order('lab_tmpl_cbc');
    await openMenu(page, 'Lab Orders & Reports', '/lab');
    await page.goto(`${app.url}#/lab/${cbc}`);
    await page.getByRole('heading', { name: 'CBC' }).waitFor();
    const fields = (await app.invoke('get_lab_report', { reportId: cbc })).fields;
    assert.ok(fields.length > 10, 'a CBC of many parameters');
    const values = fields.map((_, i) => String(11 + i * 7));
    await page.getByLabel(`${fields[0].fieldName} result`).click();
    for (const value of values) {
      await type(value);
      await page.keyboard.press('Tab');
    }
    // After the last result the keyboard is on the page's buttons.
    assert.equal(await focused(), 'Save Draft');
    for (const [i, f] of fields.entries()) {
      await expectValue(page.getByLabel(`${f.fieldName} result`), values[i]);
      await expectValue(page.getByLabel(`${f.fieldName} reference range`), f.referenceRange ?? '');
    }
    // Shift+Tab goes back from result to result too.
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), `${fields.at(-1).fieldName} result`);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), `${fields.at(-2).fieldName} result`);
    // A range is still edited by clicking it.
    await page.getByLabel(`${fields[0].fieldName} reference range`).click();
    assert.equal(await focused(), `${fields[0].fieldName} reference range`);
    await page.getByLabel(`${fields.at(-1).fieldName} result`).click();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.getByText('Draft saved.').waitFor();
    await app.screenshot('lab-results-typed-with-tab');
    const saved = await app.invoke('get_lab_report', { reportId: cbc });
    assert.deepEqual(
      saved.fields.map((f) => [f.fieldName, f.value, f.referenceRange]),
      fields.map((f, i) => [f.fieldName, values[i], f.referenceRange]),
    );
    assert.deepEqual(await ranges('lab_tmpl_cbc'), cbcRanges);

    // A written report: Tab from its text goes on to Save Draft, not into its range.
    const smearRanges = await ranges('lab_ind_peripheral_smear');
    const smear = await order('lab_ind_peripheral_smear');
    await page.goto(`${app.url}#/lab/${smear}`);
    await page.getByRole('heading', { name: 'Peripheral Smear' }).waitFor();
    await page.getByLabel('Peripheral Smear result').click();
    await type('Normocytic normochromic');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'Save Draft');
    await page.keyboard.press('Enter');
    await page.getByText('Draft saved.').waitFor();
    const written = await app.invoke('get_lab_report', { reportId: smear });
    assert.equal(written.fields[0].value, 'Normocytic normochromic');
    assert.deepEqual(await ranges('lab_ind_peripheral_smear'), smearRanges);
  } finally {
    await app.stop();
  }
});

test('lab: a test typed and Enter while the catalogue is still read is the test ordered', skipUnlessBinary(), async () => {
  const app = await openInstallation(['lab']);
  try {
    const { page } = app;
    seedPatient(app.dbPath);
    const hold = await holdAnswers(page, 'list_lab_templates');
    hold.hold();
    await openMenu(page, 'Lab Orders & Reports', '/lab');
    await page.getByText('No lab reports found').waitFor();
    await pick(page, '#labPatient', 'Meera', /Meera Nair/);
    // The catalogue not yet read: the picker takes keys and says it is searching.
    await page.locator('#labTemplate').click();
    await page.keyboard.type('CBC', { delay: 20 });
    await page.keyboard.press('Enter');
    await page.locator('#labTemplate[aria-busy="true"]').waitFor();
    hold.release();
    await page.getByText('Hematology · Rs 300.00').waitFor();
    await page.getByRole('button', { name: 'Order & Bill Test', exact: true }).waitFor();
  } finally {
    await app.stop();
  }
});
