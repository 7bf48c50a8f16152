// A returning patient, registered long before the newest patients, at every desk of a clinic whose
// register has grown past what a list of patients holds: found by part of the name, by MRN and by
// phone as a receptionist types them, a key at a time; chosen; and named on every list and paper
// that shows her visit, stay or bill.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { countRequests, openInstallation, openMenu, waitForPath } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';
import { addProduct, receiptLine, receiveStock } from './lib/stock.mjs';

// More patients than a list of patients holds; she is the first registered.
const REGISTER = 300;
const KAMALA = {
  name: 'Kamala Venkatesan',
  legalName: 'Kamala V. Iyer',
  phone: '9840012345',
  mrn: 'P-000001',
};
const KAMALA_LABEL = `${KAMALA.name} · ${KAMALA.mrn} · ${KAMALA.phone}`;
// Part of her name, her MRN and part of her phone, as typed at a desk.
const WAYS = [
  ['part of the name', 'kamala ven'],
  ['MRN', 'P-000001'],
  ['phone', '40012345'],
];

/** The register: Kamala first, then newer patients, some of them sharing part of her name. */
async function seedRegister(app) {
  const row = (name, phone, legalName = null) => ({
    name,
    phone,
    legalName,
    mrn: null,
    abhaId: null,
    age: null,
    sex: null,
    address: null,
  });
  const rows = [row(KAMALA.name, KAMALA.phone, KAMALA.legalName)];
  for (let n = 1; n < REGISTER; n++) {
    const name =
      n % 100 === 0 ? `Kamala Devi ${n}` : n % 150 === 0 ? `Venkatesh Rao ${n}` : `Patient ${String(n).padStart(3, '0')}`;
    rows.push(row(name, `98411${String(n).padStart(5, '0')}`));
  }
  const result = await app.invoke('import_patients_csv', { rows });
  assert.equal(result.imported, REGISTER);
  const newest = await app.invoke('list_patients', { search: null });
  assert.ok(!newest.some((p) => p.name === KAMALA.name), 'she is older than the newest patients');
  const [kamala] = await app.invoke('list_patients', { search: KAMALA.phone });
  assert.equal(kamala.mrn, KAMALA.mrn);
  return kamala;
}

/** Opens a patient picker with a click, types the query a key at a time and clicks her row. */
async function findAndChoose(page, picker, query) {
  await picker.click();
  await page.keyboard.type(query, { delay: 40 });
  await page.getByRole('option', { name: KAMALA_LABEL, exact: true }).click();
  await picker.getByText(KAMALA_LABEL, { exact: true }).waitFor();
}

test('a returning patient is found at OP Registration by name, MRN and phone, and named on her visits, stay and bills', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    const kamala = await seedRegister(app);
    const [other] = await app.invoke('list_patients', { search: 'Patient 299' });
    await app.invoke('create_invoice', {
      patientId: other.id,
      sourceType: 'OP',
      sourceId: null,
      items: [{ description: 'Dressing', quantity: 1, unitPrice: 150 }],
      discountAmount: null,
      taxAmount: null,
    });

    // Opening the desk asks for no patients: the picker asks as it is typed in.
    const opening = countRequests(page);
    await openMenu(page, 'OP Registration', '/op');
    await page.getByText('No OP visits yet').waitFor();
    await opening.settled();
    opening.stop();
    assert.equal(opening.sent.get('list_patients'), undefined);

    const patient = page.getByRole('combobox', { name: 'Patient', exact: true });
    const cards = page.locator('.rcp-card', { hasText: KAMALA.name });
    for (const [n, [how, query]] of WAYS.entries()) {
      await findAndChoose(page, patient, query);
      await page.getByLabel('Notes').fill(`Found by ${how}`);
      await page.getByRole('button', { name: 'Register Visit' }).click();
      await page.getByText(`${n + 1} visit${n === 0 ? '' : 's'} on record`, { exact: true }).waitFor();
      await cards.filter({ hasText: `Found by ${how}` }).waitFor();
    }
    assert.equal(await cards.count(), WAYS.length);
    assert.equal(await page.getByText('Unknown patient').count(), 0);
    await app.screenshot('returning-patient-op');

    // The cancel dialog names her too.
    const byMrn = cards.filter({ hasText: 'Found by MRN' });
    await byMrn.getByRole('button', { name: 'Cancel visit' }).click();
    const cancel = page.getByRole('dialog', { name: 'Cancel visit?' });
    await cancel.getByText(`for ${KAMALA.name} will be marked cancelled`).waitFor();
    await cancel.getByRole('button', { name: 'Keep visit' }).click();
    await cancel.waitFor({ state: 'detached' });

    // Her closed visit is billed: the bill form shows her, the bill names her, its paper her
    // legal name.
    const byName = cards.filter({ hasText: 'Found by part of the name' });
    await byName.getByRole('button', { name: 'Close visit' }).click();
    await byName.getByRole('button', { name: 'Bill this visit' }).click();
    await waitForPath(page, '/billing');
    await page.getByRole('combobox', { name: 'Patient (optional)', exact: true }).getByText(KAMALA_LABEL).waitFor();
    await page.getByLabel('Description').first().fill('Consultation');
    await page.getByLabel('Unit price').first().fill('300');
    await page.getByRole('button', { name: 'Create Invoice' }).click();
    const bill = page.locator('.bill-card', { hasText: `${KAMALA.name} · OP · ` });
    await bill.waitFor();
    await page.locator('.bill-card', { hasText: `${other.name} · OP · ` }).waitFor();
    await page.locator('.payment-panel').getByRole('button', { name: 'Print' }).click();
    const preview = page.locator('.pos-bill-screen-only');
    await preview.getByText(`${KAMALA.legalName} · OP / `).waitFor();
    await preview.getByRole('button', { name: 'Close', exact: true }).click();
    await app.screenshot('returning-patient-bill');

    // The bills of her alone, found by phone in the list's filter.
    await findAndChoose(page, page.getByRole('combobox', { name: 'Filter by patient', exact: true }), '40012345');
    await page.getByText('1 invoice', { exact: true }).waitFor();
    await bill.waitFor();
    assert.equal(await page.locator('.bill-card', { hasText: other.name }).count(), 0);

    // Admitted, found by part of her name: the admission card names her.
    await openMenu(page, 'IP Admissions', '/ip');
    await page.getByText('No admissions found').waitFor();
    await findAndChoose(page, page.getByRole('combobox', { name: 'Patient', exact: true }), 'kamala v');
    await page.getByLabel('Ward').fill('General');
    await page.getByRole('button', { name: 'Admit Patient' }).click();
    await page.locator('.rcp-card', { hasText: KAMALA.name }).getByText(/ · Ward General/).waitFor();
    assert.equal(await page.getByText('Unknown patient').count(), 0);
    await app.screenshot('returning-patient-ip');

    const visits = await app.invoke('list_op_visits', { patientId: kamala.id });
    assert.equal(visits.length, WAYS.length);
    assert.equal((await app.invoke('list_patients', { search: KAMALA.name })).length, 1, 'she was not registered again');
    const errors = app.consoleLines.filter((l) => l.startsWith('pageerror'));
    assert.deepEqual(errors, []);
  } finally {
    await app.stop();
  }
});

test('a returning patient is found at the point of sale by name, MRN and phone, and her draft comes back with her', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  try {
    const { page } = app;
    await seedRegister(app);
    const product = await addProduct(app, { name: 'Dolo 650', moleculeName: 'Paracetamol', compositionStrength: '650mg' });
    await receiveStock(app, {
      invoiceNumber: 'INV-650',
      totalAmount: 336,
      items: [receiptLine(product.id, 'DL-1', '2028-03-31', 10)],
    });

    await openMenu(page, 'POS / Billing', '/pos/new');
    await page.getByRole('heading', { name: 'Prescription Billing' }).waitFor();
    const patient = page.getByRole('combobox', { name: 'Patient', exact: true });
    for (const [, query] of WAYS) {
      await findAndChoose(page, patient, query);
      // Reception is on another computer here: the MRN of the patient chosen is shown to print.
      await page.locator('#posMrn').getByText(KAMALA.mrn, { exact: true }).waitFor();
    }
    await app.screenshot('returning-patient-pos');

    // Parked with her as this window's draft, the bill comes back with her chosen and named.
    const search = page.getByLabel('Search products');
    await search.pressSequentially('dolo', { delay: 40 });
    await page.getByRole('option', { name: /Dolo 650/ }).waitFor();
    await search.press('Enter');
    await page.locator('.pos-line').first().waitFor();
    await page.getByRole('button', { name: 'Save Draft' }).click();
    await page.getByText('Draft saved for this session. It will be cleared when this bill is completed.').waitFor();
    await page.reload();
    await page.getByText('Session draft restored.').waitFor();
    await patient.getByText(KAMALA_LABEL, { exact: true }).waitFor();
    await page.locator('#posMrn').getByText(KAMALA.mrn, { exact: true }).waitFor();
  } finally {
    await app.stop();
  }
});
