// Opening a picker is no choice: every kind of picker, opened by a click, Enter, Space or Arrow
// Down, keeps its value when Tab or Enter is pressed with nothing typed, and a picker that adds
// adds nothing; what the screen then stores is what was chosen. A typed doctor's name is taken
// by Tab as by Enter.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eventually, runSql } from './lib/app.mjs';
import { afterPaint, holdAnswers, openInstallation, openMenu } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';
import { addProduct, receiptLine, receiveStock } from './lib/stock.mjs';

const OPENINGS = ['click', 'Enter', ' ', 'ArrowDown'];
const KEYS = ['Tab', 'Enter'];

const register = (app, name, phone) =>
  app.invoke('save_patient', { id: null, name, legalName: null, phone, abhaId: null, age: null, sex: null, address: null });
const label = (p) => `${p.name} · ${p.mrn} · ${p.phone}`;
const combobox = (page, name) => page.getByRole('combobox', { name, exact: true });

/** Opens the picker as `how` says and presses `key` with nothing typed; the list closes. */
async function openAndPress(page, field, how, key) {
  if (how === 'click') {
    await field.click();
  } else {
    await field.focus();
    await page.keyboard.press(how);
  }
  const list = page.getByRole('listbox');
  await list.waitFor();
  await page.keyboard.press(key);
  await list.waitFor({ state: 'detached' });
}

/** Every opening with every key leaves the picker showing `shown`. */
async function keepsValue(page, field, shown, { openings = OPENINGS, keys = KEYS } = {}) {
  await field.getByText(shown, { exact: true }).waitFor();
  for (const how of openings) {
    for (const key of keys) {
      await openAndPress(page, field, how, key);
      await afterPaint(page);
      assert.equal((await field.innerText()).trim(), shown, `${JSON.stringify(how)} then ${key}`);
    }
  }
}

/** Opens the picker, types the query and clicks the row. */
async function pick(page, field, query, row) {
  await field.click();
  if (query) await page.keyboard.type(query, { delay: 15 });
  await page.getByRole('option', { name: row, exact: true }).click();
  await field.getByText(row, { exact: true }).waitFor();
}

test('reception: the patient, doctor, visit, source, payment-mode and status pickers keep their values when opened and left', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    const lakshmi = await register(app, 'Lakshmi Venkataraman', '9840000001');
    // Registered later, so the register lists him first.
    await register(app, 'Ravi Kumar', '9840000002');
    for (const [name, registrationNumber] of [['Asha Rao', 'MMC-1'], ['Zaheer Rao', 'MMC-2']]) {
      await app.invoke('save_doctor', { id: null, name, registrationNumber });
    }

    // OP Registration: the patient and the doctor.
    await openMenu(page, 'OP Registration', '/op');
    await page.getByText('No OP visits yet').waitFor();
    const patient = combobox(page, 'Patient');
    const doctor = combobox(page, 'Doctor');
    await pick(page, patient, 'Lakshmi', label(lakshmi));
    await pick(page, doctor, null, 'Zaheer Rao');
    await keepsValue(page, patient, label(lakshmi));
    await keepsValue(page, doctor, 'Zaheer Rao');
    // Enter on a list whose rows have not come yet keeps the patient at once, shown in the field.
    const hold = await holdAnswers(page, 'list_patients');
    hold.hold();
    await patient.click();
    await page.getByRole('listbox').waitFor();
    await page.keyboard.press('Enter');
    await page.getByRole('listbox').waitFor({ state: 'detached' });
    await afterPaint(page);
    assert.equal((await patient.innerText()).trim(), label(lakshmi));
    assert.equal(await page.getByRole('dialog', { name: 'Register patient' }).count(), 0);
    await app.screenshot('picker-kept-while-rows-come');
    hold.release();
    await page.getByRole('button', { name: 'Register Visit' }).click();
    await page.getByText('1 visit on record', { exact: true }).waitFor();
    const [visit] = await app.invoke('list_op_visits', { patientId: null });
    assert.deepEqual([visit.patientId, visit.doctorName], [lakshmi.id, 'Zaheer Rao']);
    await app.invoke('close_op_visit', { visitId: visit.id });

    // IP Admissions: the status filter.
    await openMenu(page, 'IP Admissions', '/ip');
    const status = combobox(page, 'Status filter');
    await pick(page, status, null, 'Currently admitted');
    await keepsValue(page, status, 'Currently admitted', { openings: ['click', 'ArrowDown'] });

    // Billing: the bill's patient, its source and the visit it is for, then the payment's mode.
    await openMenu(page, 'Billing', '/billing');
    await page.getByRole('heading', { name: 'Reception Billing' }).waitFor();
    const billPatient = combobox(page, 'Patient (optional)');
    await pick(page, billPatient, 'Lakshmi', label(lakshmi));
    const source = combobox(page, 'Source ID (optional)');
    await source.getByText(visit.visitNumber, { exact: false }).waitFor();
    const visitShown = (await source.innerText()).trim();
    await keepsValue(page, billPatient, label(lakshmi), { openings: ['click', 'Enter'] });
    await keepsValue(page, combobox(page, 'Source'), 'OP visit', { openings: ['click', 'ArrowDown'] });
    await keepsValue(page, source, visitShown);
    await page.getByLabel('Description').first().fill('Consultation');
    await page.getByLabel('Unit price').first().fill('500');
    await page.getByRole('button', { name: 'Create Invoice' }).click();
    await page.waitForFunction(() => document.querySelector('#payment-amount')?.value === '500.00');
    const mode = combobox(page, 'Mode');
    await pick(page, mode, null, 'UPI');
    await keepsValue(page, mode, 'UPI');
    await page.getByPlaceholder('UPI reference').fill('UPI-77');
    await page.getByRole('button', { name: 'Record Payment' }).click();
    await page.getByText('This invoice is paid. No further payments needed.').waitFor();
    await app.screenshot('picker-keys-billing');

    const [bill] = await app.invoke('list_invoices', { patientId: lakshmi.id, paymentStatus: null, sourceTypes: ['OP'] });
    const detail = await app.invoke('get_invoice_detail', { invoiceId: bill.id });
    assert.deepEqual(
      [detail.invoice.sourceId, detail.payments.map((p) => p.paymentMode)],
      [visit.id, ['UPI']],
    );
  } finally {
    await app.stop();
  }
});

test('pharmacy: the counter\'s doctor and payment mode, the goods receipt\'s supplier and batch, and a supplier order\'s pickers keep their values', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  try {
    const { page } = app;
    for (const [name, registrationNumber] of [['Asha Rao', 'MMC-1'], ['Zaheer Rao', 'MMC-2']]) {
      await app.invoke('save_doctor', { id: null, name, registrationNumber });
    }
    runSql(app.dbPath, "INSERT INTO suppliers (id, name) VALUES ('sup-a', 'Apex Pharma'), ('sup-b', 'Shree Distributors');");
    const dolo = await addProduct(app, { name: 'Dolo 650' });
    await receiveStock(app, {
      invoiceNumber: 'INV-PICK',
      totalAmount: 600,
      items: [receiptLine(dolo.id, 'DL-1', '2028-03-31', 10), receiptLine(dolo.id, 'DL-2', '2028-09-30', 10)],
    });

    // The counter: its doctor and payment mode.
    await openMenu(page, 'POS / Billing', '/pos/new');
    await page.getByLabel('Search products').fill('Dolo');
    await page.getByRole('option', { name: /Dolo 650/ }).waitFor();
    await page.getByLabel('Search products').press('Enter');
    await page.locator('.pos-line', { hasText: 'Dolo 650' }).waitFor();
    const doctor = combobox(page, 'Doctor');
    await pick(page, doctor, null, 'Zaheer Rao');
    await keepsValue(page, doctor, 'Zaheer Rao');
    const mode = combobox(page, 'Payment mode');
    await pick(page, mode, null, 'UPI');
    await keepsValue(page, mode, 'UPI');
    await page.getByLabel('Amount received').fill('56');
    await page.getByLabel('Reference number').fill('UPI-88');
    await page.getByRole('button', { name: 'Save Sale' }).click();
    const paper = page.getByRole('dialog', { name: 'Pharmacy bill' });
    await paper.getByText('Sale saved successfully').waitFor();
    await paper.getByRole('button', { name: 'New Sale' }).click();
    const [sale] = await app.invoke('list_sales', { startDate: null, endDate: null, status: 'all', search: null });
    const saleDetail = await app.invoke('get_sale_detail', { saleId: sale.saleId });
    assert.deepEqual(
      [saleDetail.sale.doctorName, saleDetail.payments.map((p) => p.paymentMode)],
      ['Zaheer Rao', ['UPI']],
    );

    // The goods receipt: its supplier and a line's known batch.
    await openMenu(page, 'Purchases / GRN', '/purchases/new');
    await page.getByRole('heading', { name: 'New Purchase / GRN' }).waitFor();
    const supplier = combobox(page, 'Supplier');
    await pick(page, supplier, null, 'Shree Distributors');
    await keepsValue(page, supplier, 'Shree Distributors', { openings: ['click', 'Enter', ' '] });
    await page.getByLabel('Invoice Number').fill('PICK-1');
    await page.getByLabel('Line 1 product').fill('Dolo');
    await page.locator('.grn-search__row', { hasText: 'Dolo 650' }).waitFor();
    await page.getByLabel('Line 1 product').press('Enter');
    const batch = combobox(page, 'Line 1 batch');
    await pick(page, batch, null, 'DL-2');
    await keepsValue(page, batch, 'DL-2');
    await page.getByLabel('Line 1 quantity').fill('5');
    await page.getByRole('button', { name: 'Save GRN' }).click();
    await page.getByRole('heading', { name: 'GRN Saved' }).waitFor();
    const [grn] = await app.invoke('list_purchases', {
      startDate: null,
      endDate: null,
      search: 'PICK-1',
      organizationId: null,
      facilityId: null,
    });
    const grnDetail = await app.invoke('get_purchase_detail', { purchaseId: grn.purchaseId });
    assert.deepEqual(
      [grnDetail.purchase.supplierName, grnDetail.items.map((i) => i.batchNumber)],
      ['Shree Distributors', ['DL-2']],
    );

    // A supplier order: its communication mode and supplier; its type.
    await openMenu(page, 'Orders', '/orders');
    await page.getByText('No supplier orders found').waitFor();
    const orderMode = combobox(page, 'Communication Mode');
    const orderSupplier = combobox(page, 'Supplier');
    await pick(page, orderMode, null, 'WhatsApp');
    await pick(page, orderSupplier, null, 'Shree Distributors');
    await keepsValue(page, combobox(page, 'Order Type'), 'Regular Stock', { openings: ['click', 'Enter'] });
    await keepsValue(page, orderMode, 'WhatsApp');
    await keepsValue(page, orderSupplier, 'Shree Distributors');
    await page.getByRole('button', { name: 'Save Dispatch Log' }).click();
    await page.locator('.order-card', { hasText: 'Shree Distributors' }).waitFor();
    const [order] = await app.invoke('list_supplier_orders', { onlyOpen: true });
    assert.deepEqual([order.supplierId, order.communicationMode], ['sup-b', 'WHATSAPP']);
  } finally {
    await app.stop();
  }
});

test('diagnostics: the test and study pickers opened and left add nothing; the referring doctor is kept, and a name typed is taken by Tab', skipUnlessBinary(), async () => {
  const app = await openInstallation(['lab']);
  try {
    const { page } = app;
    const meera = await register(app, 'Meera Nair', '9840012345');
    await app.invoke('save_doctor', { id: null, name: 'Asha Rao', registrationNumber: 'MMC-1' });
    await app.invoke('save_doctor', { id: null, name: 'Zaheer Rao', registrationNumber: 'MMC-2' });

    const desks = [
      { menu: 'Lab Orders & Reports', path: '/lab', items: 'Tests', item: ['CBC', /^CBC/], save: 'Order & Bill Test',
        stored: async () => (await app.invoke('list_lab_reports', { patientId: null, status: null })).map((r) => [r.templateName, r.doctorName]) },
      { menu: 'X-Ray Orders', path: '/xray', items: 'Studies', item: ['Chest PA', /Chest PA View/], save: 'Order & Bill Study',
        stored: async () => (await app.invoke('list_xray_orders', { patientId: null })).map((r) => [r.templateName, r.doctorName]) },
      { menu: 'USG Orders', path: '/usg', items: 'Studies', item: ['Whole Abdomen', /USG Whole Abdomen/], save: 'Order & Bill Study',
        stored: async () => (await app.invoke('list_usg_orders', { patientId: null })).map((r) => [r.templateName, r.doctorName]) },
    ];
    for (const desk of desks) {
      await openMenu(page, desk.menu, desk.path);
      await pick(page, combobox(page, 'Patient'), 'Meera', label(meera));
      const items = combobox(page, desk.items);
      await items.click();
      await page.keyboard.type(desk.item[0]);
      await page.getByRole('option', { name: desk.item[1] }).click();
      const chosen = page.locator('.dx-order__item');
      await chosen.first().waitFor();
      // Opened and left with nothing typed, the picker that adds adds nothing.
      for (const how of OPENINGS) {
        await openAndPress(page, items, how, 'Tab');
        await afterPaint(page);
        assert.equal(await chosen.count(), 1, `${desk.menu}: ${JSON.stringify(how)} then Tab`);
      }
      const referring = combobox(page, 'Referring Doctor');
      await pick(page, referring, null, 'Zaheer Rao');
      await keepsValue(page, referring, 'Zaheer Rao');
      // A name not listed, typed and left with Tab, is the name taken, as Enter takes it.
      await referring.click();
      await page.keyboard.type('Meera Pillai', { delay: 15 });
      await page.keyboard.press('Tab');
      await referring.getByText('Meera Pillai', { exact: true }).waitFor();
      await app.screenshot(`picker-keys-${desk.path.slice(1)}`);
      await page.getByRole('button', { name: desk.save }).click();
      await eventually(`${desk.menu} stored`, async () => (await desk.stored()).length === 1);
      const [[name, doctorName]] = await desk.stored();
      assert.match(name, desk.item[1]);
      assert.equal(doctorName, 'Meera Pillai');
    }
  } finally {
    await app.stop();
  }
});
