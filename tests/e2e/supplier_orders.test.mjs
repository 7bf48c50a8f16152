// Orders placed with suppliers: a regular order from the supplier list and a special order for
// a patient found by MRN, one received and one deleted.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { runSql } from './lib/app.mjs';
import { expectValue, openInstallation, openMenu } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

async function pick(page, label, query, option) {
  await page.getByRole('combobox', { name: label, exact: true }).click();
  if (query) await page.keyboard.type(query);
  await page.getByRole('option', { name: option, exact: true }).click();
}

test('supplier orders: log, follow, receive and delete', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy', 'reception']);
  try {
    const { page } = app;
    runSql(app.dbPath, "INSERT INTO suppliers (id, name) VALUES ('sup-b', 'Shree Distributors'), ('sup-a', 'Apex Pharma');");
    const patient = await app.invoke('save_patient', {
      id: null,
      name: 'Asha Menon',
      legalName: null,
      phone: '9876500011',
      abhaId: null,
      age: 41,
      sex: 'F',
      address: null,
    });

    await openMenu(page, 'Orders', '/orders');
    await page.getByRole('heading', { name: 'Supplier Orders' }).waitFor();
    await page.getByText('No supplier orders found').waitFor();
    await page.getByText('0 open in current view').waitFor();

    // A regular order: the first supplier by name is chosen already.
    await page.getByRole('combobox', { name: 'Supplier', exact: true }).getByText('Apex Pharma').waitFor();
    await pick(page, 'Supplier', 'Shree', 'Shree Distributors');
    await page.getByLabel('Contact Person').fill('Ravi');
    await page.getByLabel('Estimated Delivery Date').fill('2031-01-15');
    await page.getByPlaceholder('What was ordered…').fill('20 strips Dolo 650');
    await page.getByRole('button', { name: 'Save Dispatch Log' }).click();
    const regular = page.locator('.order-card', { hasText: 'Shree Distributors' });
    await regular.getByText('REGULAR STOCK via PHONE CALL').waitFor();
    await regular.getByText('Contact person: Ravi').waitFor();
    await regular.getByText('EDD: 15 Jan 2031').waitFor();

    // A special order for a patient found by MRN.
    await pick(page, 'Order Type', null, 'Special Patient Order');
    await pick(page, 'Communication Mode', null, 'WhatsApp');
    await page.getByLabel('Supplier Name').fill('City Pharma');
    await page.getByLabel('Patient MRN').fill(patient.mrn);
    await page.getByLabel('Patient MRN').press('Tab');
    await page.getByLabel('Patient found').waitFor();
    await expectValue(page.getByLabel('Patient Name'), 'Asha Menon');
    await page.getByPlaceholder('What was ordered…').fill('Insulin pen');
    await page.getByRole('button', { name: 'Save Dispatch Log' }).click();
    const special = page.locator('.order-card', { hasText: 'City Pharma' });
    await special.getByText('Special Item').waitFor();
    await special.getByText('SPECIAL PATIENT ORDER via WHATSAPP').waitFor();
    await special.getByText('Patient: Asha Menon · 9876500011').waitFor();
    await page.getByText('2 open in current view').waitFor();
    await app.screenshot('supplier-orders-open');

    // Received orders leave the open view.
    await regular.getByRole('button', { name: 'Mark Received' }).click();
    await page.getByText('1 open in current view').waitFor();
    await regular.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'All Orders' }).click();
    await regular.getByText('Received', { exact: true }).waitFor();
    await regular.getByText(/^Received at /).waitFor();
    await app.screenshot('supplier-orders-all');

    // Deleting asks first.
    page.once('dialog', (dialog) => {
      assert.equal(dialog.message(), 'Delete this order log for City Pharma? This cannot be undone.');
      void dialog.accept();
    });
    await special.getByRole('button', { name: 'Delete' }).click();
    await special.waitFor({ state: 'detached' });
    assert.equal(await page.locator('.order-card').count(), 1);
  } finally {
    await app.stop();
  }
});

test('a special order for a patient typed by name registers them as the patient form does, phone and all', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy', 'reception']);
  try {
    const { page } = app;
    const type = (locator, text) => locator.pressSequentially(text, { delay: 15 });
    await openMenu(page, 'Orders', '/orders');
    await page.getByText('No supplier orders found').waitFor();
    await pick(page, 'Order Type', null, 'Special Patient Order');
    await type(page.getByLabel('Supplier Name'), 'City Pharma');
    await type(page.getByLabel('Patient Name'), 'Gopal Iyer');
    await page.getByText('No existing patient found. Continue typing to create a new one.').waitFor();
    await type(page.getByPlaceholder('What was ordered…'), 'Insulin pen');

    // Without a phone, or with one a spreadsheet wrote, nobody is registered and nothing logged.
    for (const [phone, refusal] of [
      ['', 'Phone number is required.'],
      ['9.84001E+09', 'Phone 9.84001E+09 is in scientific notation; enter the phone number\'s digits.'],
    ]) {
      await page.getByLabel('Patient Phone').fill('');
      if (phone) await type(page.getByLabel('Patient Phone'), phone);
      await page.getByRole('button', { name: 'Save Dispatch Log' }).click();
      await page.getByText(refusal, { exact: true }).waitFor();
      assert.deepEqual(await app.invoke('list_patients', { search: null }), []);
      await page.getByText('No supplier orders found').waitFor();
    }

    await page.getByLabel('Patient Phone').fill('');
    await type(page.getByLabel('Patient Phone'), '98400 55667');
    await page.getByRole('button', { name: 'Save Dispatch Log' }).click();
    const order = page.locator('.order-card', { hasText: 'City Pharma' });
    await order.getByText('Patient: Gopal Iyer · 9840055667').waitFor();
    const [gopal] = await app.invoke('list_patients', { search: null });
    assert.equal(gopal.name, 'Gopal Iyer');
    assert.equal(gopal.phone, '9840055667');
    assert.equal(gopal.legalName, 'Gopal Iyer');
    assert.match(gopal.mrn, /^P-\d+$/);
    await app.screenshot('supplier-orders-typed-patient');
  } finally {
    await app.stop();
  }
});

test('a special order names the patient on file by the name and phone typed, lists eight namesakes and says more match, and says whom it registers', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy', 'reception']);
  try {
    const { page } = app;
    const type = (locator, text) => locator.pressSequentially(text, { delay: 25 });
    const namesakes = [];
    for (let n = 1; n <= 10; n++) {
      namesakes.push(
        await app.invoke('save_patient', {
          id: null,
          name: 'Lakshmi Venkataraman',
          legalName: null,
          phone: `98400${String(n).padStart(5, '0')}`,
          abhaId: null,
          age: null,
          sex: null,
          address: null,
        }),
      );
    }
    const oldest = namesakes[0];
    await openMenu(page, 'Orders', '/orders');
    await page.getByText('No supplier orders found').waitFor();
    await pick(page, 'Order Type', null, 'Special Patient Order');
    await type(page.getByLabel('Supplier Name'), 'City Pharma');

    // Typed, not chosen: the look-up lists the newest eight and says that more match.
    await type(page.getByLabel('Patient Name'), 'Lakshmi Venkataraman');
    await page.getByText('More patients match: type more of the name, or the MRN or phone.', { exact: true }).waitFor();
    assert.equal(await page.locator('.dispatch-suggest').getByRole('option').count(), 8);
    await page.getByLabel('Patient Name').press('Escape');
    await type(page.getByLabel('Patient Phone'), '98400 00001');
    await page.getByRole('button', { name: 'Save Dispatch Log' }).click();
    const order = page.locator('.order-card', { hasText: 'City Pharma' });
    await order.getByText(`Patient: Lakshmi Venkataraman · ${oldest.phone}`).waitFor();
    const [logged] = await app.invoke('list_supplier_orders', { onlyOpen: true });
    assert.equal(logged.patientId, oldest.id);
    assert.equal((await app.invoke('list_patients', { search: 'Lakshmi' })).length, 10);
    assert.equal(await page.getByText(/registered as a new patient/).count(), 0);

    // Someone not on file is registered with the order, and the screen says so.
    await pick(page, 'Order Type', null, 'Special Patient Order');
    await type(page.getByLabel('Supplier Name'), 'Apex Pharma');
    await type(page.getByLabel('Patient Name'), 'Gopal Iyer');
    await page.getByText('No existing patient found. Continue typing to create a new one.').waitFor();
    await type(page.getByLabel('Patient Phone'), '98400 55667');
    await page.getByRole('button', { name: 'Save Dispatch Log' }).click();
    await page.getByText('Gopal Iyer is registered as a new patient: P-000011.', { exact: true }).waitFor();
    await page.locator('.order-card', { hasText: 'Apex Pharma' }).getByText('Patient: Gopal Iyer · 9840055667').waitFor();
    await app.screenshot('supplier-orders-registered-patient');
  } finally {
    await app.stop();
  }
});
