// The reception cashier's path: a walk-in registered from the bill's patient picker, a bill of
// two lines for a closed visit picked through the patient, paid part in cash and the rest by
// UPI, its print preview, a void, the period report for today and the Form 25.C download.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { billVisitInReceipts, menu, openInstallation, openMenu } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

/** Opens a Combobox by its label, types the query and picks the option with that text. */
async function pick(page, label, query, option) {
  await page.getByRole('combobox', { name: label, exact: true }).click();
  if (query) await page.keyboard.type(query);
  await page.getByRole('option', { name: option, exact: true }).click();
}

test('billing: a bill paid in two modes, printed; a void; the period report; Form 25.C', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    // The desk's own commands: a patient, her OP visit, closed so that it can be billed.
    const lakshmi = await app.invoke('save_patient', {
      id: null,
      name: 'Lakshmi Iyer',
      legalName: 'Lakshmi "Lux" Iyer',
      phone: '98765 43210',
      abhaId: null,
      age: 42,
      sex: 'F',
      address: null,
    });
    const visit = await app.invoke('register_op_visit', {
      patientId: lakshmi.id,
      doctorName: 'Dr. Mehta',
      department: 'General',
      serviceDescription: 'Consultation, follow-up',
      notes: null,
    });
    await app.invoke('close_op_visit', { visitId: visit.id });
    const toVoid = await app.invoke('create_invoice', {
      patientId: null,
      sourceType: 'OP',
      sourceId: null,
      items: [{ description: 'Dressing', quantity: 1, unitPrice: 150 }],
      discountAmount: null,
      taxAmount: null,
    });
    await app.invoke('settle_invoice_payment', {
      invoiceId: toVoid.invoice.id,
      amount: 150,
      paymentMode: 'Card',
      referenceNumber: 'C-77',
      shortfallAction: null,
    });

    await openMenu(page, 'Billing', '/billing');
    await page.getByRole('heading', { name: 'Reception Billing' }).waitFor();

    // A walk-in registered from the bill form's patient picker is chosen at once; with no
    // visit of hers there is nothing to link the bill to.
    await page.getByRole('combobox', { name: 'Patient (optional)', exact: true }).click();
    await page.keyboard.type('Ravi Menon');
    await page.getByRole('option', { name: 'New patient "Ravi Menon"' }).click();
    const register = page.getByRole('dialog', { name: 'Register patient' });
    assert.equal(await register.getByLabel('Name *').inputValue(), 'Ravi Menon');
    await register.getByLabel('Phone *').fill('70000 11111');
    await app.screenshot('billing-register-patient');
    await register.getByRole('button', { name: 'Save Patient' }).click();
    await register.waitFor({ state: 'detached' });
    const patientField = page.getByRole('combobox', { name: 'Patient (optional)', exact: true });
    await patientField.getByText('Ravi Menon · P-000002 · 7000011111').waitFor();
    const sourceField = page.getByRole('combobox', { name: 'Source ID (optional)', exact: true });
    await sourceField.getByText('No closed unbilled visits found').waitFor();

    // Lakshmi's closed visit is the one candidate: it is chosen for the bill.
    await pick(page, 'Patient (optional)', 'laksh', 'Lakshmi Iyer · P-000001 · 9876543210');
    await sourceField.getByText(visit.visitNumber, { exact: false }).waitFor();

    // A new bill with two lines.
    const descriptions = page.getByLabel('Description');
    await descriptions.first().fill('Consultation');
    await page.getByLabel('Unit price').first().fill('500');
    await page.getByRole('button', { name: 'Add line item' }).click();
    await descriptions.nth(1).fill('ECG');
    await page.getByLabel('Unit price').nth(1).fill('250.50');
    await page.getByLabel('Quantity').nth(1).fill('2');
    await page.locator('.bill-form__net').getByText('₹1,001.00').waitFor();
    await app.screenshot('billing-new-bill');
    await page.getByRole('button', { name: 'Create Invoice' }).click();

    // Part in cash: the shortfall stays collectable. The new bill's balance is in the amount,
    // which has the focus with the balance selected: the amount typed replaces it.
    await page.waitForFunction(() => document.querySelector('#payment-amount')?.value === '1001.00');
    await page.waitForFunction(() => document.activeElement?.id === 'payment-amount');
    await page.keyboard.type('600', { delay: 40 });
    await page.waitForFunction(() => document.querySelector('#payment-amount')?.value === '600');
    await page.getByRole('button', { name: 'Record Payment' }).click();
    const question = page.getByRole('dialog', { name: 'How should the shortfall be treated?' });
    await question.waitFor();
    await question.getByText('This payment is ₹401.00 less than the balance due of ₹1,001.00.').waitFor();
    await app.screenshot('billing-shortfall');
    await question.getByRole('button', { name: /Accept part payment/ }).click();
    await page.waitForFunction(() => document.querySelector('#payment-amount')?.value === '401.00');

    // The rest by UPI with its reference.
    await page.locator('#payment-mode').click();
    await page.getByRole('option', { name: 'UPI' }).click();
    await page.getByPlaceholder('UPI reference').fill('UPI-4242');
    await page.getByRole('button', { name: 'Record Payment' }).click();
    await page.getByText('This invoice is paid. No further payments needed.').waitFor();
    const open = page.locator('.bill-card--open');
    await open.getByText('Cash ·').waitFor();
    await open.getByText('UPI ·').waitFor();
    await app.screenshot('billing-paid');

    // Print preview of the paid bill.
    await page.locator('.payment-panel').getByRole('button', { name: 'Print' }).click();
    const preview = page.locator('.pos-bill-screen-only');
    await preview.getByText('Reception Invoice').waitFor();
    await preview.getByText(`Lakshmi "Lux" Iyer · OP / ${visit.id}`).waitFor();
    await preview.getByText('UPI / UPI-4242').waitFor();
    await app.screenshot('billing-print-preview');
    await page.getByRole('button', { name: 'Close print preview' }).click();

    // Void the Card bill: its refund row appears.
    await page.locator('.bill-card__head', { hasText: toVoid.invoice.invoiceNumber }).click();
    const slider = page.locator('.k-slide');
    await slider.waitFor();
    await slider.focus();
    await page.keyboard.press('Enter');
    await page.getByText('This invoice is void. No further payments needed.').waitFor();
    await page.locator('.bill-card--open').getByText('Card refund ·').waitFor();
    await app.screenshot('billing-voided');

    // The period report for today.
    await openMenu(page, 'Reports', '/billing/reports');
    await page.getByRole('heading', { name: 'Reception Reports' }).waitFor();
    const financials = page.locator('.report-metrics', { hasText: 'Financials' }).first();
    await financials.getByText('Received · Cash').waitFor();
    const text = await financials.innerText();
    // Cash 600; UPI 401; the Card payment and its refund cancel out.
    assert.match(text, /Received · Cash\s+₹600\.00/);
    assert.match(text, /Received · UPI\s+₹401\.00/);
    assert.match(text, /Amount Received\s+₹1,001\.00/);
    assert.match(text, /Bills Voided\s+₹150\.00/);
    assert.doesNotMatch(text, /Received · Card/);
    await app.screenshot('reception-report-today');

    // Form 25.C: the visit's two receipts, downloaded as the register's CSV.
    await openMenu(page, 'Form 25.C', '/form25c');
    await page.getByText('2 receipt rows · Total fees received ₹1,001.00').waitFor();
    await app.screenshot('form25c');
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'Export CSV' }).click(),
    ]);
    assert.match(download.suggestedFilename(), /^form25c_\d{4}-\d{2}-01_to_\d{4}-\d{2}-\d{2}\.csv$/);
    const csv = readFileSync(await download.path(), 'utf8');
    const lines = csv.split('\n');
    assert.equal(lines[0], "Date,Sl. No.,Patient's Name,Nature of Professional Services Rendered,Fees Received,Date of Receipt");
    assert.match(lines[1], /^"\d{2}\/\d{2}\/\d{4}",1,"Lakshmi ""Lux"" Iyer","Consultation, follow-up",600\.00,"\d{2}\/\d{2}\/\d{4}"$/);
    assert.match(lines[2], /^"\d{2}\/\d{2}\/\d{4}",2,"Lakshmi ""Lux"" Iyer","Consultation, follow-up",401\.00,"\d{2}\/\d{2}\/\d{4}"$/);
    assert.equal(lines[3], '');
    assert.ok(await menu(page).isVisible());
  } finally {
    await app.stop();
  }
});

test('Form 25.C: a long register is laid out as it is scrolled, every line in the end', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    const receipts = 450;
    await billVisitInReceipts(app, receipts);

    await openMenu(page, 'Form 25.C', '/form25c');
    await page.getByText(`${receipts} receipt rows · Total fees received ₹450.00`).waitFor();
    const lines = page.locator('.form25c-table tbody tr');
    const first = await lines.count();
    assert.ok(first > 0 && first < receipts, `${first} lines laid out at first`);

    // Scrolling to the end lays out the rest, a step at a time, down to the last serial number.
    const register = page.locator('.form25c-page__register');
    for (let n = first; n < receipts; n = await lines.count()) {
      await register.evaluate((el) => el.scrollTo(0, el.scrollHeight));
      await page.waitForFunction((before) => document.querySelectorAll('.form25c-table tbody tr').length > before, n);
    }
    assert.equal(await lines.count(), receipts);
    assert.equal(await lines.last().locator('td').nth(1).innerText(), String(receipts));
    assert.equal(await lines.last().locator('td').nth(3).innerText(), 'Cardiology consultation');
  } finally {
    await app.stop();
  }
});
