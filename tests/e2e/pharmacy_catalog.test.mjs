// The pharmacist's first day: a product created by hand, the old stock brought in from an
// Excel workbook with one bad row, and the product then found by its composition with its stock.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import * as XLSX from '@e965/xlsx';
import { openInstallation, waitForPath } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

// A stock statement as another pharmacy program exports it: a title row above the header, a
// real date cell, thousands written with commas, and one row whose quantity is a word.
function stockWorkbook(file) {
  const rows = [
    ['City Medicals — closing stock'],
    ['Item Name', 'Company', 'Batch No.', 'Exp Date', 'Qty', 'PTR', 'M.R.P'],
    ['Dolo 650 Tablet', 'Micro Labs Ltd', 'DL2201', 46843, '150', '30', '33.75'],
    ['Pan 40 Tablet', 'Alkem Laboratories Ltd', 'PN778', '09/2027', '1,200', '90', '155'],
    ['Crocin Advance', '', 'CR01', '12/2027', 'ten', '20', '25'],
  ];
  const sheet = XLSX.utils.aoa_to_sheet(rows);
  sheet.D3.z = 'dd-mm-yyyy';
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, sheet, 'Stock');
  writeFileSync(file, XLSX.write(book, { type: 'buffer', bookType: 'xlsx' }));
}

test('products: create one, import opening stock with a bad row, find it by composition', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  const dir = mkdtempSync(path.join(tmpdir(), 'kalvix-stock-'));
  try {
    const { page } = app;

    // The products page is reached by its address only.
    await page.evaluate(() => (window.location.hash = '#/products'));
    await page.getByRole('heading', { name: 'Products' }).waitFor();
    await page.getByText('No products yet').waitFor();
    await page.getByRole('button', { name: 'New Product' }).click();
    await page.getByLabel('Name *').fill('Dolo 650 Tablet');
    await page.getByLabel('Item Type').fill('Tablet');
    await page.getByLabel('Manufacturer').fill('Micro Labs Ltd');
    await page.getByLabel('Drug Schedule').fill('h');
    assert.equal(await page.getByLabel('Drug Schedule').inputValue(), 'H');
    await app.screenshot('products-new');
    await page.getByRole('button', { name: 'Save Product' }).click();
    await page.getByText('Product saved.').waitFor();
    await page.getByRole('heading', { name: 'Dolo 650 Tablet', level: 2 }).waitFor();

    // A second product with the same name is refused in the form.
    await page.getByRole('button', { name: 'New Product' }).click();
    await page.getByLabel('Name *').fill(' dolo 650 tablet ');
    await page.getByRole('button', { name: 'Save Product' }).click();
    await page.getByText('A product with this name already exists.').waitFor();
    await page.getByRole('button', { name: 'Cancel' }).click();

    // First-run setup's hand-off opens Settings on the old-stock import.
    await page.evaluate(() => localStorage.setItem('kalvix-lite:open-legacy-import', 'true'));
    await page.evaluate(() => (window.location.hash = '#/'));
    await waitForPath(page, '/settings');
    await page.getByRole('heading', { name: 'Import Old Pharmacy Stock' }).waitFor();
    assert.equal(await page.getByRole('tab', { name: 'Import Old Stock' }).getAttribute('aria-selected'), 'true');

    const file = path.join(dir, 'closing-stock.xlsx');
    stockWorkbook(file);
    await page.getByTestId('opening-stock-file').setInputFiles(file);
    await page.getByText('We scanned rows 1-10 and identified row 2 as the header row.', { exact: false }).waitFor();
    await page.getByRole('cell', { name: '2028-03-31' }).waitFor();
    await page.getByRole('button', { name: 'Confirm Mapping' }).click();
    await page.getByText('2 rows are ready to import.').waitFor();
    const rejected = page.locator('.opening-stock__rejected');
    await rejected.getByText('1 rows will be rejected and will not be imported.').waitFor();
    await rejected.getByText('Row 5: quantity must be a whole number').waitFor();
    await app.screenshot('opening-stock-preview');

    await page.getByRole('button', { name: 'Import 2 Opening Stock Rows' }).click();
    await page.getByText('Opening stock imported.').waitFor();
    await page
      .getByText('2 batches added, 1 products created, 1 existing products enriched, and 2 reference matches used. 1 rows were skipped.')
      .waitFor();
    await page.locator('.opening-stock__errors').getByText('Row 5: quantity must be a whole number').waitFor();
    await page.locator('.opening-stock__result').scrollIntoViewIfNeeded();
    await app.screenshot('opening-stock-imported');

    // A second import is refused: the stock is in.
    await page.getByRole('button', { name: 'Import 2 Opening Stock Rows' }).click();
    await page.getByText('Opening stock can only be imported before any inventory batches exist.', { exact: false }).waitFor();

    // The hand-made product took its composition from the reference list with its stock.
    await page.evaluate(() => (window.location.hash = '#/products'));
    await page.getByRole('heading', { name: 'Products' }).waitFor();
    await page.getByLabel('Search products').fill('paracetamol');
    // The search's own answer replaces the full list: one row left.
    await page.waitForFunction(() => document.querySelectorAll('.product-row').length === 1);
    const row = page.locator('.product-row', { hasText: 'Dolo 650 Tablet' });
    await row.waitFor();
    await row.getByText('150').waitFor();
    await row.click();
    const detail = page.locator('.product-detail');
    await detail.getByText('Current Stock').waitFor();
    await detail.locator('dd').first().getByText('150').waitFor();
    await detail.getByText('Schedule H').waitFor();
    await app.screenshot('products-found-by-composition');

    await page.getByLabel('Search products').fill('');
    await page.getByText('2 products · 1,350 units in stock').waitFor();
    await app.screenshot('products-list');
    assert.deepEqual(
      app.consoleLines.filter((l) => l.startsWith('pageerror')),
      [],
    );
  } finally {
    rmSync(dir, { recursive: true, force: true });
    await app.stop();
  }
});
