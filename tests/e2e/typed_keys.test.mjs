// Every list that asks the program as the user types takes, with each key, a row of the answer
// to the text the key was pressed on, typed as a user types a key at a time: an earlier text
// answered, a new one typed at 0 to 60 ms a key, and the key pressed before its answer has come
// (the answer held back until the key is in). The key's own move (the counter's search started
// again, its quantity entry) is made at once. What is checked is what is stored: the sale line,
// the invoice line, the goods receipt line, the supplier order's patient.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eventually } from './lib/app.mjs';
import { afterPaint, expectValue, holdAnswers, openInstallation, openMenu } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';
import { addProduct, receiptLine, receiveStock } from './lib/stock.mjs';
import { billedBefore } from './lib/sameKeys.mjs';

const DELAYS = [0, 25, 60];

test('the counter adds the product typed with Enter and Space pressed before its answer, also with no earlier text', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  try {
    const { page } = app;
    const panto = await addProduct(app, { name: 'Pantoprazole 40mg' });
    const para = await addProduct(app, { name: 'Paracetamol 500mg' });
    const thyro = await addProduct(app, { name: 'Thyronorm 12.5mcg' });
    await receiveStock(app, {
      invoiceNumber: 'INV-TYPED',
      totalAmount: 3600,
      items: [
        receiptLine(panto.id, 'PT-1', '2028-03-31', 30),
        receiptLine(para.id, 'PC-1', '2028-03-31', 30),
        receiptLine(thyro.id, 'TH-1', '2028-03-31', 60),
      ],
    });
    const hold = await holdAnswers(page, 'list_products_catalog');

    await openMenu(page, 'POS / Billing', '/pos/new');
    await page.getByText('No items yet').waitFor();
    const search = page.getByLabel('Search products');
    const products = page.getByRole('listbox', { name: 'Products' });
    const quantityOf = (name) => page.getByLabel(`Quantity of ${name}`);

    // earlier text, then the rest typed, the key, and the product and units it adds
    const cases = [];
    for (const delay of DELAYS) {
      cases.push({ earlier: 'Pa', rest: 'racetamol', key: 'Enter', delay, product: 'Paracetamol 500mg', units: 1 });
      cases.push({ earlier: 'Pa', rest: 'racetamol', key: ' ', delay, product: 'Paracetamol 500mg', units: 2 });
      cases.push({ earlier: null, rest: 'Thyronorm', key: 'Enter', delay, product: 'Thyronorm 12.5mcg', units: 1 });
      // A space typed after a name is Space: the digits after it are the quantity.
      cases.push({ earlier: null, rest: 'Thyro', key: ' ', delay, product: 'Thyronorm 12.5mcg', units: 12 });
    }
    const expected = new Map();
    for (const c of cases) {
      const what = `${JSON.stringify(c.key)} after "${c.earlier ?? ''}${c.rest}" at ${c.delay} ms a key`;
      if (c.earlier) {
        await search.pressSequentially(c.earlier, { delay: c.delay });
        // The earlier text's answer is in: its top row is the one no later key may take.
        await products.getByRole('option', { name: /Pantoprazole 40mg/ }).waitFor();
      }
      const before = hold.asked();
      hold.hold();
      await search.pressSequentially(c.rest, { delay: c.delay });
      await page.keyboard.press(c.key);
      if (c.key === ' ') {
        // Space enters quantity entry at once, for the product the text typed finds: the units
        // typed next are its quantity, and Enter adds them once the product has come.
        const qty = page.getByLabel('Quantity', { exact: true });
        await page.locator('.pos-search__picked', { hasText: `Finding "${c.earlier ?? ''}${c.rest}"` }).waitFor();
        await qty.pressSequentially(String(c.units), { delay: c.delay });
        await qty.press('Enter');
      }
      // The search starts again at once, as an add leaves it; nothing is added before the answer.
      await expectValue(search, '', 0);
      const line = quantityOf(c.product);
      const shown = (await line.count()) > 0 ? await line.inputValue() : '0';
      assert.equal(shown, String(expected.get(c.product) ?? 0), what);
      await eventually('the search of the text typed', () => hold.asked() > before);
      hold.release();
      const total = (expected.get(c.product) ?? 0) + c.units;
      expected.set(c.product, total);
      await expectValue(quantityOf(c.product), String(total));
      await expectValue(search, '');
    }
    await app.screenshot('typed-keys-counter');
    assert.equal(await page.locator('.pos-line', { hasText: 'Pantoprazole' }).count(), 0);

    // The sale stores the products typed.
    await page.getByLabel('Amount received').fill('5000');
    await page.getByRole('button', { name: 'Save Sale' }).click();
    await page.getByRole('dialog', { name: 'Pharmacy bill' }).getByText('Sale saved successfully').waitFor();
    const [sale] = await app.invoke('list_sales', { startDate: null, endDate: null, status: 'all', search: null });
    const detail = await app.invoke('get_sale_detail', { saleId: sale.saleId });
    const sold = new Map();
    for (const item of detail.items) sold.set(item.productName, (sold.get(item.productName) ?? 0) + item.quantity);
    assert.deepEqual([...sold].sort(), [...expected].sort());
  } finally {
    await app.stop();
  }
});

test('the bill form takes the item typed with Enter and Tab pressed before its suggestions come', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    await billedBefore(app, [
      ['Consultation - Dr Iyer', 700],
      ['Dressing - small', 150],
    ]);
    const hold = await holdAnswers(page, 'list_billing_item_suggestions');
    await openMenu(page, 'Billing', '/billing');
    await page.getByRole('heading', { name: 'Reception Billing' }).waitFor();
    const suggestions = page.getByRole('listbox', { name: 'Item suggestions' });

    const cases = ['Enter', 'Tab'].flatMap((key) => DELAYS.map((delay) => ({ key, delay })));
    for (const [n, { key, delay }] of cases.entries()) {
      const what = `${key} at ${delay} ms a key`;
      if (n > 0) await page.getByRole('button', { name: 'Add line item' }).click();
      const description = page.getByLabel('Description').nth(n);
      await description.click();
      await description.pressSequentially('Dr', { delay });
      // The earlier text's answer: its top row is the consultation.
      await suggestions.getByRole('option').first().getByText('Consultation - Dr Iyer').waitFor();
      const before = hold.asked();
      hold.hold();
      await description.pressSequentially('essing - sm', { delay });
      await page.keyboard.press(key);
      await afterPaint(page);
      await expectValue(description, 'Dressing - sm', 0);
      await expectValue(page.getByLabel('Unit price').nth(n), '0', 0);
      await eventually(`the suggestions of the text typed (${what})`, () => hold.asked() > before);
      hold.release();
      await expectValue(description, 'Dressing - small');
      await expectValue(page.getByLabel('Unit price').nth(n), '150');
    }
    await app.screenshot('typed-keys-bill');
    await page.getByRole('button', { name: 'Create Invoice' }).click();
    await page.locator('#payment-amount').waitFor();
    const invoices = await app.invoke('list_invoices', { patientId: null, paymentStatus: null, sourceTypes: ['OP'] });
    const newest = invoices.find((i) => i.netAmount === 900);
    assert.ok(newest, 'the bill of six dressings is stored');
    const detail = await app.invoke('get_invoice_detail', { invoiceId: newest.id });
    assert.deepEqual(
      detail.items.map((i) => [i.description, i.unitPrice]),
      cases.map(() => ['Dressing - small', 150]),
    );
  } finally {
    await app.stop();
  }
});

test('the goods receipt receives the product typed with Enter and Tab pressed before its answer', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  try {
    const { page } = app;
    await addProduct(app, { name: 'Pantoprazole 40mg' });
    await addProduct(app, { name: 'Paracetamol 500mg' });
    const hold = await holdAnswers(page, 'search_products_for_grn');
    await openMenu(page, 'Purchases / GRN', '/purchases/new');
    await page.getByRole('heading', { name: 'New Purchase / GRN' }).waitFor();
    await page.getByLabel('Invoice Number').fill('TYPED-1');

    const cases = ['Enter', 'Tab'].flatMap((key) => DELAYS.map((delay) => ({ key, delay })));
    for (const [i, { key, delay }] of cases.entries()) {
      const n = i + 1;
      const what = `${key} at ${delay} ms a key`;
      if (i > 0) await page.getByRole('button', { name: 'Add Row' }).click();
      const line = page.getByRole('row', { name: `Line ${n}`, exact: true });
      const product = page.getByLabel(`Line ${n} product`);
      await product.click();
      await product.pressSequentially('Pa', { delay });
      await line.locator('.grn-search__row').first().getByText('Pantoprazole 40mg').waitFor();
      const before = hold.asked();
      hold.hold();
      await product.pressSequentially('racetamol', { delay });
      await page.keyboard.press(key);
      await afterPaint(page);
      assert.equal(await line.locator('.grn-product__name').count(), 0, what);
      await eventually(`the search of the text typed (${what})`, () => hold.asked() > before);
      hold.release();
      await line.locator('.grn-product__name', { hasText: 'Paracetamol 500mg' }).waitFor();
      await page.getByLabel(`Line ${n} batch`).click();
      await page.keyboard.type(`PC-${n}`);
      await page.keyboard.press('Enter');
      await page.getByLabel(`Line ${n} expiry`).fill('2028-06-30');
      await page.getByLabel(`Line ${n} quantity`).fill('10');
      await page.getByLabel(`Line ${n} purchase price`).fill('20');
      await page.getByLabel(`Line ${n} MRP`).fill('30');
    }
    await app.screenshot('typed-keys-goods-receipt');
    await page.getByRole('button', { name: 'Save GRN' }).click();
    await page.getByRole('heading', { name: 'GRN Saved' }).waitFor();
    const [saved] = await app.invoke('list_purchases', {
      startDate: null,
      endDate: null,
      search: 'TYPED-1',
      organizationId: null,
      facilityId: null,
    });
    const detail = await app.invoke('get_purchase_detail', { purchaseId: saved.purchaseId });
    assert.deepEqual(
      detail.items.map((i) => [i.productName, i.batchNumber]),
      cases.map((_, i) => ['Paracetamol 500mg', `PC-${i + 1}`]),
    );
  } finally {
    await app.stop();
  }
});

test('a supplier order takes the patient typed with Enter and Tab pressed before the suggestions come', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy', 'reception']);
  try {
    const { page } = app;
    const register = (name, phone) =>
      app.invoke('save_patient', { id: null, name, legalName: null, phone, abhaId: null, age: null, sex: null, address: null });
    const zubair = await register('Zubair Ahmed Qureshi', '9840000011');
    const lakshmi = await register('Lakshmi Venkataraman', '9840000022');
    const hold = await holdAnswers(page, 'list_patients');
    await openMenu(page, 'Orders', '/orders');
    await page.getByText('No supplier orders found').waitFor();

    const cases = ['Enter', 'Tab'].flatMap((key) => DELAYS.map((delay) => ({ key, delay })));
    for (const [n, { key, delay }] of cases.entries()) {
      const what = `${key} at ${delay} ms a key`;
      await page.getByRole('combobox', { name: 'Order Type', exact: true }).click();
      await page.getByRole('option', { name: 'Special Patient Order', exact: true }).click();
      await page.getByLabel('Supplier Name').fill(`City Pharma ${n + 1}`);
      const name = page.getByLabel('Patient Name');
      await name.click();
      await name.pressSequentially('Zu', { delay });
      await page.locator('.dispatch-suggest').getByRole('option').first().getByText('Zubair Ahmed Qureshi').waitFor();
      const before = hold.asked();
      hold.hold();
      await name.fill('');
      await name.pressSequentially('Lakshmi V', { delay });
      await page.keyboard.press(key);
      await afterPaint(page);
      await expectValue(page.getByLabel('Patient MRN'), '', 0);
      // The save asked for now waits for the patient the key takes.
      const ordersBefore = (await app.invoke('list_supplier_orders', { onlyOpen: true })).length;
      await page.getByRole('button', { name: 'Save Dispatch Log' }).click();
      await eventually(`the suggestions of the name typed (${what})`, () => hold.asked() > before);
      assert.equal((await app.invoke('list_supplier_orders', { onlyOpen: true })).length, ordersBefore, what);
      hold.release();
      await page.locator('.order-card', { hasText: `City Pharma ${n + 1}` }).waitFor();
    }
    const orders = await app.invoke('list_supplier_orders', { onlyOpen: true });
    assert.deepEqual(
      orders.map((o) => o.patientId),
      cases.map(() => lakshmi.id),
    );
    assert.equal(orders.some((o) => o.patientId === zubair.id), false);
    assert.equal((await app.invoke('list_patients', { search: null })).length, 2);
  } finally {
    await app.stop();
  }
});
