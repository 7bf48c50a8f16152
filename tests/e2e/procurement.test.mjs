// A supplier's invoice from receipt to settlement: the supplier added, an invoice of three lines
// received (a new product and batch, a batch already in stock, free units), part of it paid,
// one line returned for a credit, and the stock and the dues read where the pharmacist reads
// them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { expectValue, openInstallation, openMenu, waitForPath } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';


test('procurement: receive, pay part, return a line, see stock and dues', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  try {
    const { page } = app;

    // The supplier, added on the suppliers screen.
    await openMenu(page, 'Suppliers', '/suppliers');
    await page.getByText('No suppliers yet').waitFor();
    await page.getByRole('button', { name: 'Add Supplier' }).click();
    await page.getByPlaceholder('e.g. 9876543210').fill('98450 12345');
    await page.getByPlaceholder('Street, city, pincode').fill('12 MG Road\nBengaluru 560001');
    await page.locator('.supplier-form input').first().fill('Medline Distributors');
    await page.getByRole('button', { name: 'Create', exact: true }).click();
    await page.getByRole('button', { name: /Medline Distributors/ }).waitFor();

    // Stock already on the shelf: Amoxicillin batch AMX-01 from an earlier invoice, and a
    // catalogue product with no stock yet.
    const amox = await app.invoke('quick_create_product_for_grn', {
      input: { name: 'Amoxicillin 500', itemTypeId: 2, gstPercent: 12, unitsPerPack: 10 },
    });
    await app.invoke('quick_create_product_for_grn', {
      input: { name: 'ORS Sachet', itemTypeId: 5, gstPercent: 5, unitsPerPack: 1 },
    });
    await app.invoke('save_purchase', {
      supplierId: null,
      invoiceNumber: 'OLD-1',
      invoiceDate: '2026-01-05',
      totalAmount: 1120,
      discount: 0,
      taxAmount: 120,
      items: [
        {
          productId: amox.id,
          batchNumber: 'AMX-01',
          expiryDate: '2027-08-31',
          quantity: 10,
          freeQuantity: 0,
          purchasePrice: 100,
          mrp: 150,
          salePrice: 140,
          gstPercent: 12,
          supplierDiscountPercentage: 0,
        },
      ],
    });

    // The invoice, line by line.
    await openMenu(page, 'Purchases / GRN', '/purchases/new');
    await page.getByRole('heading', { name: 'New Purchase / GRN' }).waitFor();
    await page.locator('#grn-supplier').click();
    await page.getByRole('listbox').waitFor();
    await page.keyboard.type('med');
    await page.keyboard.press('Enter');
    await page.locator('#grn-supplier', { hasText: 'Medline Distributors' }).waitFor();
    await page.getByLabel('Invoice Number').fill('MD-7781');

    // Line 1: a product the catalogue does not have yet, created from the lookup panel.
    await page.getByLabel('Line 1 product').fill('Cetirizine 10');
    await page.getByRole('heading', { name: 'Create new product' }).waitFor();
    await page.getByLabel('HSN Code').fill('30049099');
    await page.getByLabel('Units / Pack').fill('10');
    await app.screenshot('procurement-grn-create-product');
    await page.getByRole('button', { name: 'Create Product' }).click();
    await page.getByText('1 pack = 10 loose units').waitFor();
    await page.getByLabel('Line 1 batch').click();
    await page.keyboard.type('CT-101');
    await page.keyboard.press('Enter');
    await page.getByLabel('Line 1 expiry').fill('2028-03-31');
    await page.getByLabel('Line 1 quantity').fill('5');
    await page.getByText('= 50 units').waitFor();
    await page.getByLabel('Line 1 purchase price').fill('40');
    await page.getByLabel('Line 1 MRP').fill('60');
    await page.getByLabel('Line 1 GST').fill('12');

    // Line 2: the batch already in stock fixes its expiry and prices.
    await page.getByRole('button', { name: 'Add Row' }).click();
    await page.getByLabel('Line 2 product').fill('amox');
    await page.locator('.grn-search__row', { hasText: 'Amoxicillin 500' }).waitFor();
    await page.getByLabel('Line 2 product').press('Enter');
    await page.getByLabel('Line 2 batch').click();
    await page.keyboard.type('amx-01');
    await page.keyboard.press('Enter');
    await page.getByText('Known batch — expiry, PTR and MRP are fixed by it.', { exact: false }).waitFor();
    await expectValue(page.getByLabel('Line 2 expiry'), '2027-08-31');
    await expectValue(page.getByLabel('Line 2 purchase price'), '100.00');
    // Read-only, not disabled: the keys after the batch go to the same fields either way.
    assert.equal(await page.getByLabel('Line 2 expiry').isEditable(), false);
    await page.getByLabel('Line 2 quantity').fill('2');

    // Line 3: ten sachets with two free.
    await page.getByRole('button', { name: 'Add Row' }).click();
    await page.getByLabel('Line 3 product').fill('ORS');
    await page.locator('.grn-search__row', { hasText: 'ORS Sachet' }).click();
    await page.getByLabel('Line 3 batch').click();
    await page.keyboard.type('ORS-9');
    await page.keyboard.press('Enter');
    await page.getByLabel('Line 3 expiry').fill('2027-12-31');
    await page.getByLabel('Line 3 quantity').fill('10');
    await page.getByLabel('Line 3 free quantity').fill('2');
    await page.getByLabel('Line 3 purchase price').fill('20');
    await page.getByLabel('Line 3 MRP').fill('25');
    await page.getByLabel('Line 3 GST').fill('5');
    // 200 + 200 + 200 gross, GST 24 + 24 + 10: net 658.
    await page.locator('.grn-totals__net').getByText('658.00').waitFor();
    await page.locator('.grn-table-scroll').evaluate((el) => (el.scrollLeft = 0));
    await app.screenshot('procurement-grn-lines');

    await page.getByRole('button', { name: 'Save GRN' }).click();
    await page.getByRole('heading', { name: 'GRN Saved' }).waitFor();
    const grnNumber = (await page.locator('.grn-saved__number').textContent()).trim();
    assert.match(grnNumber, /^GRN\/\d{4}\/\d{2}\/0002$/);
    await app.screenshot('procurement-grn-saved');

    // Part payment on the purchase history.
    await openMenu(page, 'Purchase History', '/purchases/history');
    const row = page.locator('.ph-row', { hasText: 'MD-7781' });
    await row.waitFor();
    await row.click();
    await page.getByRole('heading', { name: grnNumber }).waitFor();
    await page.getByRole('button', { name: 'Record Payment' }).click();
    const amount = page.locator('.ph-form__field', { hasText: 'Amount' }).locator('input');
    await expectValue(amount, '658.00');
    await amount.fill('300');
    await page.getByPlaceholder('Cheque / NEFT / IMPS ref').fill('NEFT-5521');
    await page.getByRole('button', { name: 'Confirm Payment' }).click();
    await page.locator('.ph-payments').getByText('NEFT-5521', { exact: false }).waitFor();
    await page.locator('.ph-row', { hasText: 'MD-7781' }).getByText('partial').waitFor();
    await app.screenshot('procurement-history-paid-part');

    // Once the pharmacy reports have been open too, their styles leave this list's rows alone.
    await openMenu(page, 'Reports', '/reports');
    await page.getByRole('heading', { name: 'Reports' }).waitFor();
    await openMenu(page, 'Purchase History', '/purchases/history');
    const again = page.locator('.ph-row', { hasText: 'MD-7781' });
    await again.waitFor();
    assert.equal(await again.evaluate((el) => getComputedStyle(el).display), 'grid');
    await again.click();
    await page.getByRole('heading', { name: grnNumber }).waitFor();

    // Return the Cetirizine line: 20 units at 4.00 with 12 % GST.
    await page.getByRole('button', { name: 'Return Items' }).click();
    await page.getByText('Returnable 50').waitFor();
    await page.getByLabel('Return quantity Cetirizine 10 CT-101').fill('20');
    await page.getByRole('button', { name: /Confirm Return/ }).click();
    await page.getByRole('heading', { name: 'Return Processed' }).waitFor();
    await page.getByText('supplier credit created', { exact: false }).waitFor();
    await app.screenshot('procurement-return-processed');
    await page.getByRole('button', { name: 'Skip — save for later' }).click();

    // The stock as the inventory shows it.
    await openMenu(page, 'Inventory', '/inventory');
    await page.getByRole('heading', { name: 'Inventory' }).waitFor();
    await page.getByLabel('Search product name').fill('cetiri');
    const cet = page.locator('.inv-row', { hasText: 'Cetirizine 10' });
    await cet.waitFor();
    await cet.click();
    await page.getByRole('heading', { name: 'Cetirizine 10', level: 2 }).waitFor();
    const snapshot = page.locator('.inv-facts--four');
    await snapshot.getByText('30', { exact: true }).waitFor();
    await page.getByLabel('Search product name').fill('');
    const amoxRow = page.locator('.inv-row', { hasText: 'Amoxicillin 500' });
    await amoxRow.click();
    await page.getByRole('heading', { name: 'Amoxicillin 500', level: 2 }).waitFor();
    // The old batch's 100 units and this invoice's 20, both under AMX-01.
    await snapshot.getByText('120', { exact: true }).waitFor();
    assert.equal(await page.locator('.inv-batch').count(), 2);
    await page.locator('.inv-table').evaluate((el) => (el.scrollLeft = 0));
    await app.screenshot('procurement-inventory');

    // Two strips found damaged: the count goes down with its reason.
    await page.getByRole('button', { name: 'Edit', exact: true }).click();
    await page.getByText('Edit session · 60m remaining').waitFor();
    await page.locator('.inv-batch').first().getByRole('button', { name: 'Edit' }).click();
    await page.getByLabel('Quantity', { exact: true }).fill('98');
    await page.getByText('Qty delta: -2 units').waitFor();
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByText('Reason is required when adjusting quantity.').waitFor();
    await page.getByLabel('Reason (required if qty changes)').fill('Damaged strips');
    await app.screenshot('procurement-inventory-batch-edit');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await snapshot.getByText('118', { exact: true }).waitFor();

    // This invoice's 20 units written off: the emptied batch leaves the list and is read again
    // only when asked for.
    await page.locator('.inv-batch').nth(1).getByRole('button', { name: 'Edit' }).click();
    await page.getByRole('button', { name: 'Expire Batch' }).click();
    await page.getByRole('button', { name: 'Confirm Expire' }).click();
    await snapshot.getByText('98', { exact: true }).waitFor();
    const showEmpty = page.getByRole('button', { name: 'Show 1 empty batch' });
    await showEmpty.waitFor();
    assert.equal(await page.locator('.inv-batch').count(), 1);
    await showEmpty.click();
    await page.locator('.inv-batches--empty .inv-batch').waitFor();
    await page.getByRole('button', { name: 'Hide 1 empty batch' }).waitFor();
    assert.equal(await page.locator('.inv-batch').count(), 2);

    // What is still owed to the supplier: 658 less 300 paid (the credit is not applied yet).
    await openMenu(page, 'Suppliers', '/suppliers');
    await page.getByRole('button', { name: /Medline Distributors/ }).click();
    await page.locator('.supplier-tile', { hasText: 'Pending Dues' }).getByText('₹358').waitFor();
    await page.locator('.supplier-grn', { hasText: 'MD-7781' }).getByText('partial').waitFor();
    await page.locator('.suppliers-table').evaluate((el) => (el.scrollLeft = 0));
    await app.screenshot('procurement-supplier-dues');

    assert.deepEqual(
      app.consoleLines.filter((l) => l.startsWith('pageerror')),
      [],
    );
  } finally {
    await app.stop();
  }
});

// A line whose GST falls between two paise: 1 × 89.30 at 12 % is 89.30 + 10.716. The invoice
// states the GST as 10.72 and the net as ₹100.02, and that is what is stored, so the balance
// after two payments of 10.05 is the 79.92 shown and a payment of 79.93 (a paisa over, as a
// supplier settlement may go) settles it.
test('procurement: a GRN is stored to the paisa it shows and settles to the paisa', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  try {
    const { page } = app;
    await app.invoke('quick_create_product_for_grn', {
      input: { name: 'Glucon-D 500g', itemTypeId: 5, gstPercent: 12, unitsPerPack: 1 },
    });

    await openMenu(page, 'Purchases / GRN', '/purchases/new');
    await page.getByRole('heading', { name: 'New Purchase / GRN' }).waitFor();
    await page.getByLabel('Invoice Number').fill('PAISA-1');
    await page.getByLabel('Line 1 product').fill('glucon');
    await page.locator('.grn-search__row', { hasText: 'Glucon-D 500g' }).waitFor();
    await page.getByLabel('Line 1 product').press('Enter');
    await page.getByLabel('Line 1 batch').click();
    await page.keyboard.type('GD-1');
    await page.keyboard.press('Enter');
    await page.getByLabel('Line 1 expiry').fill('2028-01-31');
    await page.getByLabel('Line 1 quantity').fill('1');
    await page.getByLabel('Line 1 purchase price').fill('89.30');
    await page.getByLabel('Line 1 MRP').fill('120');
    await page.getByLabel('Line 1 GST').fill('12');
    await page.locator('.grn-totals__net').getByText('100.02').waitFor();
    await page.locator('.grn-totals').getByText('10.72').waitFor();
    await page.getByRole('button', { name: 'Save GRN' }).click();
    await page.getByRole('heading', { name: 'GRN Saved' }).waitFor();
    const grnNumber = (await page.locator('.grn-saved__number').textContent()).trim();

    await openMenu(page, 'Purchase History', '/purchases/history');
    await page.locator('.ph-row', { hasText: 'PAISA-1' }).click();
    await page.getByRole('heading', { name: grnNumber }).waitFor();
    const facts = page.locator('.ph-facts--money');
    const amount = page.locator('.ph-form__field', { hasText: 'Amount' }).locator('input');
    const pay = async (text, offered, paidAfter) => {
      await page.getByRole('button', { name: 'Record Payment' }).click();
      await expectValue(amount, offered);
      await amount.fill(text);
      await page.getByRole('button', { name: 'Confirm Payment' }).click();
      await facts.getByText(paidAfter, { exact: true }).waitFor();
    };
    await pay('10.05', '100.02', '₹10.05');
    await facts.getByText('₹89.97', { exact: true }).waitFor();
    await pay('10.05', '89.97', '₹20.10');
    await facts.getByText('₹79.92', { exact: true }).waitFor();
    await pay('79.93', '79.92', '₹100.03');
    await page.locator('.ph-row', { hasText: 'PAISA-1' }).getByText('paid').waitFor();
    assert.equal(await page.locator('.ph-form .ph-error').count(), 0);
    await app.screenshot('procurement-paisa-settled');

    // What the list reads back from the file.
    const [stored] = await app.invoke('list_purchases', {
      startDate: null,
      endDate: null,
      search: 'PAISA-1',
      organizationId: null,
      facilityId: null,
    });
    assert.deepEqual(
      {
        total: stored.totalAmount,
        discount: stored.discount,
        tax: stored.taxAmount,
        paid: stored.totalPaid,
        status: stored.paymentStatus,
      },
      { total: 100.02, discount: 0, tax: 10.72, paid: 100.03, status: 'paid' },
    );
    assert.deepEqual(
      app.consoleLines.filter((l) => l.startsWith('pageerror')),
      [],
    );
  } finally {
    await app.stop();
  }
});

// The sale price follows the MRP as it is typed, one key at a time, until the pharmacist types a
// price of their own; a blank one is "= MRP". Typing 120 into the MRP once left the sale price
// at the "1" of the first key, and the vial sold at ₹1.
test('procurement: the sale price follows the MRP as typed and the receipt sells at it', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  try {
    const { page } = app;
    const product = (name) =>
      app.invoke('quick_create_product_for_grn', {
        input: { name, itemTypeId: 4, gstPercent: 12, unitsPerPack: 1 },
      });
    const vial = await product('Ceftriaxone 1g');
    const inj = await product('Pantoprazole 40 Inj');
    const drops = await product('Ciprofloxacin Drops');
    // Pantoprazole was received before at MRP 50, sold at 45: the lookup offers those.
    await app.invoke('save_purchase', {
      supplierId: null,
      invoiceNumber: 'OLD-1',
      invoiceDate: '2026-01-05',
      totalAmount: 336,
      discount: 0,
      taxAmount: 36,
      items: [
        {
          productId: inj.id,
          batchNumber: 'PT-01',
          expiryDate: '2027-08-31',
          quantity: 10,
          freeQuantity: 0,
          purchasePrice: 30,
          mrp: 50,
          salePrice: 45,
          gstPercent: 12,
          supplierDiscountPercentage: 0,
        },
      ],
    });

    await openMenu(page, 'Purchases / GRN', '/purchases/new');
    await page.getByRole('heading', { name: 'New Purchase / GRN' }).waitFor();
    await page.getByLabel('Invoice Number').fill('SP-1');
    const typeKeys = async (label, text) => {
      const field = page.getByLabel(label);
      await field.click();
      await field.press('ControlOrMeta+a');
      await field.pressSequentially(text, { delay: 60 });
    };
    const fillLine = async (n, search, name, batch) => {
      if (n > 1) await page.getByRole('button', { name: 'Add Row' }).click();
      await page.getByLabel(`Line ${n} product`).fill(search);
      await page.locator('.grn-search__row', { hasText: name }).waitFor();
      await page.getByLabel(`Line ${n} product`).press('Enter');
      await page.getByLabel(`Line ${n} batch`).click();
      await page.keyboard.type(batch);
      await page.keyboard.press('Enter');
      await page.getByLabel(`Line ${n} expiry`).fill('2028-06-30');
      await page.getByLabel(`Line ${n} quantity`).fill('2');
    };

    // Line 1: a new product; the MRP typed key by key carries the sale price with it.
    await fillLine(1, 'ceftri', 'Ceftriaxone 1g', 'CF-1');
    await typeKeys('Line 1 purchase price', '80');
    await typeKeys('Line 1 MRP', '120');
    await expectValue(page.getByLabel('Line 1 sale price'), '120');

    // Line 2: the lookup filled MRP 50 and sale price 45; typing over the MRP carries it too.
    await fillLine(2, 'panto', 'Pantoprazole 40 Inj', 'PT-02');
    await expectValue(page.getByLabel('Line 2 sale price'), '45');
    await typeKeys('Line 2 MRP', '55');
    await expectValue(page.getByLabel('Line 2 sale price'), '55');
    // A price of the pharmacist's own below what the injection costs is flagged on the line.
    const sale2 = page.getByLabel('Line 2 sale price');
    await typeKeys('Line 2 sale price', '3');
    assert.equal(await sale2.getAttribute('title'), 'Sale price is below the purchase price.');
    assert.match(await sale2.getAttribute('class'), /grn-input--danger/);
    await page.locator('.grn-table-scroll').evaluate((el) => (el.scrollLeft = el.scrollWidth));
    await app.screenshot('procurement-sale-price-below-cost');
    await typeKeys('Line 2 sale price', '52');
    assert.equal(await sale2.getAttribute('title'), null);
    // Their own price stays when the MRP changes again.
    await typeKeys('Line 2 MRP', '60');
    await expectValue(sale2, '52');

    // Line 3: the sale price cleared is "= MRP".
    await fillLine(3, 'cipro', 'Ciprofloxacin Drops', 'CP-1');
    await typeKeys('Line 3 purchase price', '25');
    await typeKeys('Line 3 MRP', '40');
    await page.getByLabel('Line 3 sale price').fill('');
    await page.locator('.grn-table-scroll').evaluate((el) => (el.scrollLeft = el.scrollWidth));
    await app.screenshot('procurement-sale-price-follows');

    await page.getByRole('button', { name: 'Save GRN' }).click();
    await page.getByRole('heading', { name: 'GRN Saved' }).waitFor();

    // Stored (a blank sale price leaves the batch without one), offered at the point of sale at
    // the MRP, and offered again on the next receipt.
    const [saved] = await app.invoke('list_purchases', {
      startDate: null,
      endDate: null,
      search: 'SP-1',
      organizationId: null,
      facilityId: null,
    });
    const detail = await app.invoke('get_purchase_detail', { purchaseId: saved.purchaseId });
    assert.deepEqual(
      detail.items.map((i) => [i.batchNumber, i.mrp, i.salePrice]),
      [
        ['CF-1', 120, 120],
        ['PT-02', 60, 52],
        ['CP-1', 40, null],
      ],
    );
    // The point of sale takes the price before GST (12 %) and sells a unit at the MRP with it.
    const sellsAt = async (p) =>
      (await app.invoke('get_product_batches', { productId: p.id })).map((b) => Math.round(b.salePrice * 112) / 100);
    assert.deepEqual(await sellsAt(vial), [120]);
    assert.deepEqual(await sellsAt(drops), [40]);
    const [offered] = await app.invoke('search_products_for_grn', { query: 'Ceftriaxone' });
    assert.equal(offered.latestSalePrice, 120);
    assert.deepEqual(
      app.consoleLines.filter((l) => l.startsWith('pageerror')),
      [],
    );
  } finally {
    await app.stop();
  }
});

// What the stock and the supplier screens say of expired units beside sellable ones, of a
// voided receipt and of a phone typed with the country code or turned into a number.
test('procurement: expired units counted apart, a voided receipt owes nothing, phones as digits', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  try {
    const { page } = app;
    const product = (name) =>
      app.invoke('quick_create_product_for_grn', {
        input: { name, itemTypeId: 1, gstPercent: 12, unitsPerPack: 1 },
      });
    const azi = await product('Azithromycin 500');
    const dexa = await product('Dexamethasone 4');

    // The supplier, typed into the form key by key with India's code in front.
    await openMenu(page, 'Suppliers', '/suppliers');
    await page.getByRole('button', { name: 'Add Supplier' }).click();
    await page.locator('.supplier-form input').first().pressSequentially('Lifeline Pharma', { delay: 20 });
    const phone = page.getByPlaceholder('e.g. 9876543210');
    await phone.pressSequentially('+91 98400 55555', { delay: 20 });
    await page.getByRole('button', { name: 'Create', exact: true }).click();
    await page.getByRole('button', { name: /Lifeline Pharma/ }).waitFor();
    const [supplier] = await app.invoke('list_suppliers_directory', { search: 'Lifeline' });
    assert.equal(supplier.phone, '9840055555');

    const line = (productId, batchNumber, expiryDate, quantity) => ({
      productId,
      batchNumber,
      expiryDate,
      manufactureDate: null,
      quantity,
      freeQuantity: 0,
      purchasePrice: 10,
      mrp: 15,
      salePrice: null,
      gstPercent: 12,
      supplierDiscountPercentage: 0,
    });
    const receipt = (invoiceNumber, totalAmount, items) =>
      app.invoke('save_purchase', {
        supplierId: supplier.id,
        invoiceNumber,
        invoiceDate: '2026-01-05',
        totalAmount,
        discount: 0,
        taxAmount: 0,
        items,
      });
    // Azithromycin: 60 good units and 40 past their expiry; Dexamethasone: only expired ones.
    await receipt('LF-1', 1400, [
      line(azi.id, 'AZ-GOOD', '2029-12-31', 60),
      line(azi.id, 'AZ-OLD', '2025-01-31', 40),
      line(dexa.id, 'DX-OLD', '2025-02-28', 40),
    ]);
    // A receipt entered by mistake and voided.
    const wrong = await receipt('LF-WRONG', 112, [line(azi.id, 'AZ-V', '2029-12-31', 10)]);
    await app.invoke('void_purchase', { purchaseId: wrong.purchaseId, confirmation: 'void purchase' });

    await openMenu(page, 'Inventory', '/inventory');
    const aziRow = page.locator('.inv-row', { hasText: 'Azithromycin 500' });
    await aziRow.getByText('40 expired').waitFor();
    assert.equal((await aziRow.locator('.k-badge').textContent()).trim(), 'In stock');
    const dexaRow = page.locator('.inv-row', { hasText: 'Dexamethasone 4' });
    await dexaRow.getByText('Expired', { exact: true }).waitFor();
    assert.equal(await dexaRow.locator('.inv-expired').count(), 0);
    await page.locator('.inv-table').evaluate((el) => (el.scrollLeft = 0));
    await app.screenshot('procurement-inventory-expired-apart');

    // The voided receipt's batch is shown, when asked for, as on a voided GRN.
    await aziRow.click();
    await page.getByRole('heading', { name: 'Azithromycin 500', level: 2 }).waitFor();
    await page.locator('.inv-title').getByText('40 expired').waitFor();
    await page.getByRole('button', { name: 'Show 1 empty batch' }).click();
    const voidedBatch = page.locator('.inv-batch', { hasText: 'AZ-V' });
    await voidedBatch.getByText('Voided GRN').waitFor();
    assert.equal(await page.locator('.inv-batch', { hasText: 'AZ-GOOD' }).getByText('Voided GRN').count(), 0);
    await voidedBatch.scrollIntoViewIfNeeded();
    await app.screenshot('procurement-inventory-voided-batch');

    // Traced to its receipt: voided, and nothing due on it.
    await voidedBatch.getByRole('button', { name: 'Trace purchase' }).click();
    await waitForPath(page, '/purchases/history');
    await page.getByText('This GRN has been voided.', { exact: false }).waitFor();
    await page.getByRole('button', { name: /January 2026/i }).click();
    const voidedRow = page.locator('.ph-row', { hasText: 'LF-WRONG' });
    await voidedRow.getByText('voided', { exact: true }).waitFor();
    assert.equal((await voidedRow.locator('.ph-row__num').nth(1).textContent()).trim(), '—');
    const liveRow = page.locator('.ph-row', { hasText: 'LF-1' });
    assert.equal((await liveRow.locator('.ph-row__num').nth(1).textContent()).trim(), '₹1,400.00');
    await app.screenshot('procurement-history-voided');

    // The supplier's recent receipts say which one is voided; the phone reads as stored, and a
    // phone a spreadsheet turned into a number is refused on the form.
    await openMenu(page, 'Suppliers', '/suppliers');
    // The supplier's own row: the receipts screen's rows name the supplier too until it goes.
    await page.locator('.supplier-row', { hasText: 'Lifeline Pharma' }).click();
    await page.locator('.supplier-grn', { hasText: 'LF-WRONG' }).getByText('voided').waitFor();
    await page.locator('.supplier-grn', { hasText: 'LF-1' }).getByText('pending').waitFor();
    await page.locator('.supplier-tile', { hasText: 'Pending Dues' }).getByText('₹1,400').waitFor();
    await page.getByRole('button', { name: 'Edit', exact: true }).click();
    // The edit form puts the caret in Name as it opens; wait for that before filling Phone.
    await page.waitForFunction(() => document.activeElement?.getAttribute('placeholder')?.startsWith('e.g. Sri'));
    await phone.fill('9.84001E+09');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByText("Phone 9.84001E+09 is in scientific notation; enter the phone number's digits.").waitFor();
    await app.screenshot('procurement-supplier-phone-refused');
    const [kept] = await app.invoke('list_suppliers_directory', { search: 'Lifeline' });
    assert.equal(kept.phone, '9840055555');

    assert.deepEqual(
      app.consoleLines.filter((l) => l.startsWith('pageerror')),
      [],
    );
  } finally {
    await app.stop();
  }
});
