// The patient a picker chooses is the one typed, typed as a receptionist types, a key at a time:
// Tab pressed at once after a name, a search that fails under a waiting Enter, and more namesakes
// than a picker's list holds, at OP Registration and at the counter; a choice undone by the text
// typed stays undone (Enter on nobody, a failed search, a register dialog cancelled), and every
// screen that saves a patient makes a save asked for while a key of its picker waits once the
// key has chosen.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eventually } from './lib/app.mjs';
import { afterPaint, expectValue, holdAnswers, openInstallation, openMenu, saveDone, waitForPath } from './lib/ui.mjs';
import { addProduct, receiptLine, receiveStock } from './lib/stock.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

const MORE = 'More patients match: type more of the name, or the MRN or phone.';
const RESTORING = 'A backup is being restored into the database. Try again once the restore has finished.';

const register = (app, name, phone) =>
  app.invoke('save_patient', { id: null, name, legalName: null, phone, abhaId: null, age: null, sex: null, address: null });
const label = (p) => `${p.name} · ${p.mrn} · ${p.phone}`;

/** Waits until no key of the picker waits for its answer (the field is not busy). */
async function settled(picker) {
  await picker.and(picker.page().locator('.k-combo:not([aria-busy])')).waitFor();
}

/**
 * Opens the picker with a click, types the query a key at a time over any text kept there, and
 * clicks the patient's row.
 */
async function choose(page, picker, query, patient) {
  await picker.click();
  await page.keyboard.press('Control+a');
  await page.keyboard.type(query, { delay: 25 });
  await page.getByRole('option', { name: label(patient), exact: true }).click();
  await picker.getByText(label(patient), { exact: true }).waitFor();
}

test('Tab pressed at once after a name chooses the patient typed, or nobody, and moves on', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    const lakshmi = await register(app, 'Lakshmi Venkataraman', '9840000001');
    const zubair = await register(app, 'Zubair Ahmed', '9840000002');
    await openMenu(page, 'OP Registration', '/op');
    await page.getByText('No OP visits yet').waitFor();
    const picker = page.getByRole('combobox', { name: 'Patient', exact: true });
    const notes = page.getByLabel('Notes');
    const registerVisit = page.getByRole('button', { name: 'Register Visit' });

    for (const [n, delay] of [0, 25, 60].entries()) {
      await choose(page, picker, 'Lakshmi', lakshmi);
      await picker.click();
      await page.keyboard.type('Zubair Ahmed', { delay });
      await page.keyboard.press('Tab');
      // The focus has moved on to the doctor; the choice lands when the answer comes.
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'op-doctor');
      await notes.click();
      await page.keyboard.type(`For Zubair at ${delay} ms a key`, { delay: 10 });
      await picker.getByText(label(zubair), { exact: true }).waitFor();
      await registerVisit.click();
      await page.getByText(`${n + 1} visit${n ? 's' : ''} on record`, { exact: true }).waitFor();
    }
    const visits = await app.invoke('list_op_visits', { patientId: null });
    assert.deepEqual(
      visits.map((v) => [v.patientId, v.notes]).sort(),
      [0, 25, 60].map((d) => [zubair.id, `For Zubair at ${d} ms a key`]).sort(),
    );

    // A name that matches nobody, typed fast: nobody is chosen, and the visit waits for one.
    for (const delay of [0, 60]) {
      await choose(page, picker, 'Lakshmi', lakshmi);
      await picker.click();
      await page.keyboard.type('Qxz Nobody', { delay });
      await page.keyboard.press('Tab');
      await settled(picker);
      assert.equal(await registerVisit.isDisabled(), true);
    }
    await app.screenshot('patient-keys-tab-nobody');
    assert.equal((await app.invoke('list_op_visits', { patientId: lakshmi.id })).length, 0);
  } finally {
    await app.stop();
  }
});

test('a search that fails under a waiting Enter chooses nobody, says why, and the next key asks again', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    const later = await register(app, 'Zqp Later 399', '9840000399');
    let failing = false;
    let asked = 0;
    await page.route('**/invoke/list_patients', (route) => {
      asked += 1;
      if (!failing) return route.continue();
      return route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify(RESTORING) });
    });
    await openMenu(page, 'OP Registration', '/op');
    await page.getByText('No OP visits yet').waitFor();
    const picker = page.getByRole('combobox', { name: 'Patient', exact: true });
    await picker.click();
    await page.keyboard.type('Zqp Later', { delay: 40 });
    await page.getByRole('option', { name: label(later), exact: true }).waitFor();

    failing = true;
    await page.keyboard.type(' 9x', { delay: 40 });
    await page.keyboard.press('Enter');
    // The field says why nobody is chosen, the name typed kept.
    await page.locator('.k-combo__failure', { hasText: RESTORING }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Register Visit' }).isDisabled(), true);
    await app.screenshot('patient-keys-failed-search');
    // Enter opens the list again on the name typed; its search fails again, and says so.
    await page.keyboard.press('Enter');
    await expectValue(picker.locator('input'), 'Zqp Later 9x');
    const listbox = page.getByRole('listbox');
    await listbox.getByText(RESTORING, { exact: true }).first().waitFor();
    await eventually('no row offered from the failed search', async () => (await listbox.getByRole('option').count()) === 0);

    // The next key asks the register again.
    failing = false;
    const before = asked;
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.getByRole('option', { name: label(later), exact: true }).waitFor();
    assert.ok(asked > before);
    assert.equal(await listbox.getByText(RESTORING).count(), 0);
    assert.deepEqual(await app.invoke('list_op_visits', { patientId: null }), []);
  } finally {
    await app.stop();
  }
});

test('twelve namesakes show four rows and a line that is no choice, at OP Registration and the counter; the oldest is found by MRN', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception', 'pharmacy']);
  try {
    const { page } = app;
    const namesakes = [];
    for (let n = 1; n <= 12; n++) {
      namesakes.push(await register(app, 'Lakshmi Venkataraman', `98400${String(n).padStart(5, '0')}`));
    }
    const oldest = namesakes[0];
    assert.equal(oldest.mrn, 'P-000001');
    const newestFour = namesakes.slice(-4).reverse().map(label);

    const desks = [
      { module: null, menu: 'OP Registration', path: '/op' },
      { module: 'Control+2', menu: 'POS / Billing', path: '/pos/new' },
    ];
    for (const desk of desks) {
      if (desk.module) {
        await page.locator('body').click();
        await page.keyboard.press(desk.module);
        await waitForPath(page, '/dashboard');
      }
      await openMenu(page, desk.menu, desk.path);
      const picker = page.getByRole('combobox', { name: 'Patient', exact: true });
      await picker.click();
      await page.keyboard.type('Lakshmi Venkataraman', { delay: 25 });
      const listbox = page.getByRole('listbox');
      await listbox.getByText(MORE, { exact: true }).waitFor();
      const rows = await listbox.getByRole('option').allTextContents();
      assert.deepEqual(rows, [...newestFour, 'New patient "Lakshmi Venkataraman"'], desk.menu);
      await app.screenshot(`patient-keys-namesakes-${desk.path.split('/')[1]}`);
      // The line is no row: Arrow Up from the first row goes to the last row, the fourth patient.
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Enter');
      await picker.getByText(newestFour[3], { exact: true }).waitFor();

      await picker.click();
      await page.keyboard.type(oldest.mrn, { delay: 25 });
      await page.getByRole('option', { name: label(oldest), exact: true }).waitFor();
      await page.keyboard.press('Enter');
      await picker.getByText(label(oldest), { exact: true }).waitFor();
    }
  } finally {
    await app.stop();
  }
});

test('once a name is typed over a patient, Enter on nobody or on a failed search, or a register dialog cancelled, leaves nobody chosen', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    const lakshmi = await register(app, 'Lakshmi Venkataraman', '9840000001');
    let failing = false;
    await page.route('**/invoke/list_patients', (route) => {
      if (!failing) return route.continue();
      return route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify(RESTORING) });
    });
    const listbox = page.getByRole('listbox');

    // desk, what the key meets, the key
    const cases = [
      { menu: 'IP Admissions', path: '/ip', save: 'Admit Patient', meets: 'nobody', key: 'Enter', delay: 0 },
      { menu: 'IP Admissions', path: '/ip', save: 'Admit Patient', meets: 'nobody', key: 'Enter', delay: 60 },
      { menu: 'OP Registration', path: '/op', save: 'Register Visit', meets: 'a dialog cancelled', key: 'Enter', delay: 0 },
      { menu: 'OP Registration', path: '/op', save: 'Register Visit', meets: 'a dialog cancelled', key: 'Enter', delay: 60 },
      { menu: 'OP Registration', path: '/op', save: 'Register Visit', meets: 'a dialog cancelled', key: 'click', delay: 25 },
      { menu: 'OP Registration', path: '/op', save: 'Register Visit', meets: 'a failed search', key: 'Enter', delay: 25 },
      { menu: 'IP Admissions', path: '/ip', save: 'Admit Patient', meets: 'a failed search', key: 'Tab', delay: 25 },
    ];
    for (const c of cases) {
      const what = `${c.key} on ${c.meets} at ${c.menu}, ${c.delay} ms a key`;
      await openMenu(page, c.menu, c.path);
      const picker = page.getByRole('combobox', { name: 'Patient', exact: true });
      const save = page.getByRole('button', { name: c.save });
      await choose(page, picker, 'Lakshmi', lakshmi);
      assert.equal(await save.isDisabled(), false, what);
      failing = c.meets === 'a failed search';
      await picker.click();
      await page.keyboard.type('Harish Raghavan', { delay: c.delay });
      if (c.key === 'click') await page.getByRole('option', { name: 'New patient "Harish Raghavan"' }).click();
      else await page.keyboard.press(c.key);
      if (c.meets === 'nobody') {
        // Enter before the answer closed the list, and the field says nobody matched; after it,
        // the open list says so.
        await listbox
          .getByText('No matches', { exact: true })
          .or(page.locator('.k-combo__failure', { hasText: 'Nobody chosen: nothing matches "Harish Raghavan".' }))
          .first()
          .waitFor();
        await page.keyboard.press('Escape');
      } else if (c.meets === 'a dialog cancelled') {
        const dialog = page.getByRole('dialog', { name: 'Register patient' });
        await dialog.waitFor();
        assert.equal(await dialog.getByLabel('Name *').inputValue(), 'Harish Raghavan', what);
        await dialog.getByRole('button', { name: 'Cancel' }).click();
        await dialog.waitFor({ state: 'detached' });
      } else if (c.key === 'Enter') {
        await listbox
          .getByText(RESTORING, { exact: true })
          .or(page.locator('.k-combo__failure', { hasText: RESTORING }))
          .first()
          .waitFor();
        await page.keyboard.press('Escape');
      } else {
        // The field says why nobody is chosen, not only the list that has closed.
        await page.locator('.k-combo__failure', { hasText: RESTORING }).waitFor();
      }
      failing = false;
      await settled(picker);
      await afterPaint(page);
      assert.equal(await save.isDisabled(), true, what);
      if (c.meets === 'a failed search' && c.key === 'Tab') await app.screenshot('patient-keys-tab-failed');
    }
    assert.deepEqual(await app.invoke('list_op_visits', { patientId: null }), []);
    assert.deepEqual(await app.invoke('list_admissions', { patientId: null, status: null }), []);
  } finally {
    await app.stop();
  }
});

test('a save clicked while a key of its patient picker waits is made once the key has chosen, for the patient typed', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception', 'pharmacy', 'lab']);
  try {
    const { page } = app;
    const lakshmi = await register(app, 'Lakshmi Venkataraman', '9840000001');
    const zubair = await register(app, 'Zubair Ahmed', '9840000002');
    const dolo = await addProduct(app, { name: 'Dolo 650' });
    await receiveStock(app, { invoiceNumber: 'INV-KEYS', totalAmount: 300, items: [receiptLine(dolo.id, 'DL-1', '2028-03-31', 10)] });
    const hold = await holdAnswers(page, 'list_patients');
    // Each save's answer reaches the page a moment after the program has stored its record, as on
    // a busy computer: the next round must wait for the page to be done with the save.
    for (const command of ['register_op_visit', 'admit_patient', 'create_invoice', 'save_sale', 'order_lab_reports', 'order_xray_tests', 'order_usg_tests']) {
      await page.route(`**/invoke/${command}`, async (route) => {
        const answer = await route.fetch();
        await new Promise((resolve) => setTimeout(resolve, 600));
        await route.fulfill({ response: answer });
      });
    }
    const invoicesOf = (sourceTypes) => async () =>
      (await app.invoke('list_invoices', { patientId: null, paymentStatus: null, sourceTypes })).map((i) => i.patientId);

    const reception = { module: 'Control+1' };
    const pharmacy = { module: 'Control+2' };
    const lab = { module: 'Control+3' };
    const screens = [
      { ...reception, what: 'an OP visit', menu: 'OP Registration', path: '/op', picker: 'Patient', save: 'Register Visit',
        stored: async () => (await app.invoke('list_op_visits', { patientId: null })).map((v) => v.patientId) },
      { ...reception, what: 'an admission', menu: 'IP Admissions', path: '/ip', picker: 'Patient', save: 'Admit Patient',
        stored: async () => (await app.invoke('list_admissions', { patientId: null, status: null })).map((a) => a.patientId) },
      { ...reception, what: 'an invoice', menu: 'Billing', path: '/billing', picker: 'Patient (optional)', save: 'Create Invoice',
        keys: ['Enter', 'Tab'],
        prepare: async () => {
          const newBill = page.getByRole('button', { name: 'Add new bill' });
          if ((await newBill.getAttribute('aria-expanded')) !== 'true') await newBill.click();
          await page.getByLabel('Description').first().fill('Dressing');
          await page.getByLabel('Unit price').first().fill('150');
        },
        stored: invoicesOf(['OP', 'IP']) },
      { ...pharmacy, what: 'a pharmacy sale', menu: 'POS / Billing', path: '/pos/new', picker: 'Patient', save: 'Save Sale',
        keys: ['Enter', 'Tab'],
        prepare: async () => {
          await page.getByLabel('Search products').fill('Dolo');
          await page.getByRole('option', { name: /Dolo 650/ }).waitFor();
          await page.getByLabel('Search products').press('Enter');
          await page.locator('.pos-line', { hasText: 'Dolo 650' }).waitFor();
          await page.getByLabel('Amount received').fill('100');
        },
        after: async () => {
          // The bill's paper names the patient typed.
          const bill = page.getByRole('dialog', { name: 'Pharmacy bill' });
          await bill.getByText('Sale saved successfully').waitFor();
          assert.match(await bill.innerText(), /Zubair Ahmed/);
          assert.doesNotMatch(await bill.innerText(), /Lakshmi/);
          await bill.getByRole('button', { name: 'New Sale' }).click();
        },
        stored: async () =>
          (await app.invoke('list_sales', { startDate: null, endDate: null, status: 'all', search: null })).map((s) => s.patientName) },
      ...[
        ['a lab order', 'Lab Orders & Reports', '/lab', 'Tests', 'CBC', /^CBC/, 'Order & Bill Test', ['LAB']],
        ['an X-ray order', 'X-Ray Orders', '/xray', 'Studies', 'Chest PA', /Chest PA View/, 'Order & Bill Study', ['XRAY']],
        ['a USG order', 'USG Orders', '/usg', 'Studies', 'Whole Abdomen', /USG Whole Abdomen/, 'Order & Bill Study', ['USG']],
      ].map(([what, menu, path, items, query, option, save, sourceTypes]) => ({
        ...lab, what, menu, path, picker: 'Patient', save,
        prepare: async () => {
          await page.getByRole('combobox', { name: items, exact: true }).click();
          await page.keyboard.type(query);
          await page.getByRole('option', { name: option }).click();
        },
        stored: invoicesOf(sourceTypes),
      })),
    ];
    const idOf = (stored) => (stored === 'Zubair Ahmed' ? zubair.id : stored === 'Lakshmi Venkataraman' ? lakshmi.id : stored);

    let module = reception.module;
    for (const screen of screens) {
      if (screen.module !== module) {
        module = screen.module;
        await page.locator('body').click();
        await page.keyboard.press(module);
        await waitForPath(page, '/dashboard');
      }
      for (const key of screen.keys ?? ['Enter']) {
        const what = `${screen.what}, ${key}`;
        await openMenu(page, screen.menu, screen.path);
        const picker = page.getByRole('combobox', { name: screen.picker, exact: true });
        const save = page.getByRole('button', { name: screen.save });
        await screen.prepare?.();
        await choose(page, picker, 'Lakshmi', lakshmi);
        const before = (await screen.stored()).length;

        hold.hold();
        const asked = hold.asked();
        await picker.click();
        await page.keyboard.type('Zubair Ahmed');
        await page.keyboard.press(key);
        // The save is clicked while the key waits for the answer: it waits for the patient.
        await save.click();
        await afterPaint(page);
        assert.equal((await screen.stored()).length, before, what);
        await eventually(`the search of the name typed (${what})`, () => hold.asked() > asked);
        hold.release();
        await eventually(`${what} stored`, async () => (await screen.stored()).length > before);
        // Stored is not done: the page still draws what the save left (a bill's form closed, its
        // payment opened), and the next round must not meet it half way.
        await saveDone(page);
        await screen.after?.();
        const stored = (await screen.stored()).map(idOf);
        assert.equal(stored.includes(lakshmi.id), false, what);
        assert.equal(stored.filter((id) => id === zubair.id).length, before + 1, what);
      }
    }
  } finally {
    await app.stop();
  }
});

/** A special supplier order's form, with the supplier named. */
async function specialOrder(page, supplier) {
  await page.getByRole('combobox', { name: 'Order Type', exact: true }).click();
  await page.getByRole('option', { name: 'Special Patient Order', exact: true }).click();
  await page.getByLabel('Supplier Name').fill(supplier);
}

test('a supplier order\'s patient name typed over a chosen patient drops their id, MRN and phone', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy', 'reception']);
  try {
    const { page } = app;
    const qureshi = await register(app, 'Zubair Ahmed Qureshi', '9840000011');
    await openMenu(page, 'Orders', '/orders');
    await page.getByText('No supplier orders found').waitFor();
    await specialOrder(page, 'City Pharma');
    const name = page.getByLabel('Patient Name');
    const mrn = page.getByLabel('Patient MRN');
    const phone = page.getByLabel('Patient Phone');
    await name.pressSequentially('Zubair', { delay: 25 });
    await page.locator('.dispatch-suggest').getByRole('option', { name: /Zubair Ahmed Qureshi/ }).click();
    await expectValue(mrn, qureshi.mrn);
    await expectValue(phone, qureshi.phone);

    // Another Zubair, of another family, typed over the one chosen.
    await name.press('End');
    for (let i = 0; i < 'Qureshi'.length; i++) await name.press('Backspace');
    await name.pressSequentially('Khan', { delay: 25 });
    await expectValue(mrn, '', 0);
    await expectValue(phone, '', 0);
    await page.getByText('No existing patient found. Continue typing to create a new one.').waitFor();
    await name.press('Escape');
    await phone.pressSequentially('98400 77777', { delay: 10 });
    await page.getByRole('button', { name: 'Save Dispatch Log' }).click();
    const order = page.locator('.order-card', { hasText: 'City Pharma' });
    await order.getByText('Patient: Zubair Ahmed Khan · 9840077777').waitFor();
    const patients = await app.invoke('list_patients', { search: 'Zubair' });
    assert.deepEqual(patients.map((p) => [p.name, p.phone]).sort(), [
      ['Zubair Ahmed Khan', '9840077777'],
      ['Zubair Ahmed Qureshi', '9840000011'],
    ]);
    const [logged] = await app.invoke('list_supplier_orders', { onlyOpen: true });
    assert.equal(logged.patientId, patients.find((p) => p.name === 'Zubair Ahmed Khan').id);
  } finally {
    await app.stop();
  }
});

test('a supplier order\'s typed name and phone that several patients share links none, says so beside the name, and takes the one chosen', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy', 'reception']);
  try {
    const { page } = app;
    const SEVERAL = 'Several patients match this name and phone: choose one from the list.';
    // Mother and daughter of one family, one name and one phone.
    const mother = await register(app, 'Lakshmi Venkataraman', '9840000022');
    const daughter = await register(app, 'Lakshmi Venkataraman', '9840000022');
    await openMenu(page, 'Orders', '/orders');
    await page.getByText('No supplier orders found').waitFor();
    await specialOrder(page, 'City Pharma');
    const name = page.getByLabel('Patient Name');
    await name.pressSequentially('Lakshmi Venkataraman', { delay: 25 });
    await page.locator('.dispatch-suggest').getByRole('option').nth(1).waitFor();
    await name.press('Escape');
    await page.getByLabel('Patient Phone').pressSequentially('98400 00022', { delay: 10 });
    await page.getByRole('button', { name: 'Save Dispatch Log' }).click();

    // The sentence stands under the patient's name, with the list to choose from open.
    const note = page.locator('.dispatch-patient').getByRole('alert');
    await note.getByText(SEVERAL, { exact: true }).waitFor();
    const rows = page.locator('.dispatch-suggest').getByRole('option');
    await rows.nth(1).waitFor();
    await app.screenshot('patient-keys-order-several');
    assert.deepEqual(await app.invoke('list_supplier_orders', { onlyOpen: true }), []);
    assert.equal((await app.invoke('list_patients', { search: 'Lakshmi' })).length, 2);

    await rows.filter({ hasText: mother.mrn }).click();
    await expectValue(page.getByLabel('Patient MRN'), mother.mrn);
    assert.equal(await note.count(), 0);
    await page.getByRole('button', { name: 'Save Dispatch Log' }).click();
    await page.locator('.order-card', { hasText: 'City Pharma' }).waitFor();
    const [logged] = await app.invoke('list_supplier_orders', { onlyOpen: true });
    assert.equal(logged.patientId, mother.id);
    assert.notEqual(logged.patientId, daughter.id);
    assert.equal((await app.invoke('list_patients', { search: 'Lakshmi' })).length, 2);
  } finally {
    await app.stop();
  }
});
