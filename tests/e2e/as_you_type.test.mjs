// Lists that follow what is typed, typed as a user types, a key at a time: the bill form's item
// suggestions, the lab test catalogue's detail, and the point of sale's product search with its
// same-composition replacements.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { expectValue, openInstallation, openMenu, openSettingsTab } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';
import { addProduct, receiptLine, receiveStock } from './lib/stock.mjs';

test('bill form suggestions follow the description typed; the lab test catalogue shows the test picked', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception', 'lab']);
  try {
    const { page } = app;
    await app.invoke('create_invoice', {
      patientId: null,
      sourceType: 'OP',
      sourceId: null,
      items: [{ description: 'Dressing, large', quantity: 1, unitPrice: 175.5 }],
      discountAmount: null,
      taxAmount: null,
    });

    await openMenu(page, 'Billing', '/billing');
    await page.getByRole('heading', { name: 'Reception Billing' }).waitFor();
    const description = page.getByLabel('Description').first();
    const suggestions = page.getByRole('listbox', { name: 'Item suggestions' });
    await description.pressSequentially('Dre', { delay: 60 });
    await suggestions.getByRole('option', { name: /Dressing, large/ }).waitFor();
    await app.screenshot('as-you-type-bill-suggestions');
    // Below two characters the list closes.
    await description.press('Backspace');
    await description.press('Backspace');
    await suggestions.waitFor({ state: 'detached' });
    await description.pressSequentially('ress', { delay: 60 });
    await suggestions.getByRole('option', { name: /Dressing, large/ }).waitFor();
    await description.press('Enter');
    await suggestions.waitFor({ state: 'detached' });
    await expectValue(description, 'Dressing, large');
    await expectValue(page.getByLabel('Unit price').first(), '175.5');

    // The catalogue shows the test picked last; a reference range saved is read back.
    await page.keyboard.press('Control+2');
    await page.getByText('Lab — today at a glance.').waitFor();
    await openSettingsTab(page, 'Lab Setup');
    await page.getByRole('tab', { name: 'Manage Lab Tests' }).click();
    await page.locator('.dx-catalogue__item', { hasText: 'CBC' }).click();
    await page.getByLabel('Hemoglobin reference range').waitFor();
    const rft = await app.invoke('get_lab_template', { templateId: 'lab_tmpl_rft' });
    const first = rft.fields[0];
    await page.locator('.dx-catalogue__item', { hasText: 'RFT' }).click();
    const range = page.getByLabel(`${first.fieldName} reference range`);
    await range.waitFor();
    assert.equal(await page.getByLabel('Hemoglobin reference range').count(), 0);
    await range.fill('');
    await range.pressSequentially('10–45 mg/dL', { delay: 30 });
    await range.blur();
    await page.getByText('Reference range updated.').waitFor();
    await expectValue(range, '10–45 mg/dL');
    await app.screenshot('as-you-type-lab-range');
    const saved = await app.invoke('get_lab_template', { templateId: 'lab_tmpl_rft' });
    assert.equal(saved.fields.find((f) => f.id === first.id).referenceRange, '10–45 mg/dL');
  } finally {
    await app.stop();
  }
});

test('the point of sale finds products as typed and offers a replacement for one out of stock', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  try {
    const { page } = app;
    const composition = { moleculeName: 'Paracetamol', compositionStrength: '650mg' };
    const dolo = await addProduct(app, { name: 'Dolo 650', ...composition });
    await addProduct(app, { name: 'Pacimol 650', ...composition });
    await receiveStock(app, {
      invoiceNumber: 'INV-650',
      totalAmount: 336,
      items: [receiptLine(dolo.id, 'DL-1', '2028-03-31', 10)],
    });

    await openMenu(page, 'POS / Billing', '/pos/new');
    await page.getByRole('heading', { name: 'Prescription Billing' }).waitFor();
    const search = page.getByLabel('Search products');
    await search.pressSequentially('650', { delay: 60 });
    const products = page.getByRole('listbox', { name: 'Products' });
    await products.getByRole('option', { name: /Dolo 650/ }).waitFor();
    const outOfStock = products.locator('.pos-result--out', { hasText: 'Pacimol 650' });
    await outOfStock.locator('.pos-replacement', { hasText: 'Dolo 650' }).waitFor();
    await app.screenshot('as-you-type-pos-search');

    await search.press('Enter');
    await page.locator('.pos-line', { hasText: 'Dolo 650' }).waitFor();
    await expectValue(search, '');
    await expectValue(page.getByLabel('Quantity of Dolo 650'), '1');
  } finally {
    await app.stop();
  }
});
