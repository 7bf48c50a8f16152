// Imports fed with real files (tests/fixtures/imports, written by the spreadsheet library the
// screens read them with): every row or invoice is stored right or refused with its reason, and
// the counts on screen add up to the file.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { openInstallation, openMenu, openSettingsTab } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

const FIXTURES = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fixtures/imports');
const fixture = (name) => path.join(FIXTURES, name);

test('legacy sales: dates written as text are found again, and imported plus skipped is the file', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  try {
    const { page } = app;
    await openSettingsTab(page, 'Import Old Data');
    await page.getByRole('tab', { name: 'Import Legacy Sales History' }).click();
    await page.getByLabel('Sales Detail Report file').setInputFiles(fixture('legacy-sales.xlsx'));
    // 12 invoices in the file: 6 imported, 2 kept back by the page, 4 refused by the backend
    // (LS-8 for its line's quantity of 0, which once vanished from the bill without a word).
    await page.getByText('Imported 6 invoices and 7 item lines. 6 existing or invalid invoices skipped.').waitFor();
    const skipped = page.getByRole('list', { name: 'Skipped invoices' });
    assert.deepEqual(await skipped.getByRole('listitem').allTextContents(), [
      'Invoice LS-7: no invoice date.',
      'Invoice LS-11: formula cells without saved values (Qty). Open the file in a spreadsheet program and save it again.',
      'Invoice LS-6: the invoice date "31/02/2024" cannot be read as a date.',
      'Invoice LS-8: line 1 has the quantity 0, which is not a whole number of units above 0.',
      'Invoice LS-9: patient name is longer than 200 characters.',
      'Invoice LS-10: product name contains a line break or other control character.',
    ]);
    await app.screenshot('imports-legacy-sales');

    // Every imported bill, whichever way its date was written, is listed on its day.
    const day = await app.invoke('list_sales', { startDate: '2024-03-16', endDate: '2024-03-16', status: 'all', search: null });
    assert.deepEqual(day.map((s) => s.billNumber).sort(), ['LS-1', 'LS-12', 'LS-2', 'LS-3', 'LS-4', 'LS-5']);
    assert.ok(day.every((s) => s.billDate === '2024-03-16'));

    // The same file saved again by a real spreadsheet program (LS-11's quantity now has its
    // value): only LS-11 is new; the counts still add up to the 12 invoices.
    await page.getByLabel('Sales Detail Report file').setInputFiles(fixture('legacy-sales-libreoffice.xls'));
    await page.getByText('Imported 1 invoices and 1 item lines. 11 existing or invalid invoices skipped.').waitFor();
    assert.equal((await app.invoke('list_sales', { startDate: '2024-03-16', endDate: '2024-03-16', status: 'all', search: 'LS-11' })).length, 1);
  } finally {
    await app.stop();
  }
});

test('patients: a real CSV with a byte-order mark and CR LF, a workbook refused as not CSV text', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    await openMenu(page, 'Patients', '/patients');
    await page.getByRole('button', { name: 'Import CSV' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import patients' });

    await dialog.getByLabel('CSV file').setInputFiles(fixture('patients.xlsx'));
    await dialog
      .getByText('That file is not CSV text. Save the register from the spreadsheet program as CSV (comma separated) and choose that file.')
      .waitFor();
    assert.equal(await dialog.getByText('rows found', { exact: false }).count(), 0);

    await dialog.getByLabel('CSV file').setInputFiles(fixture('patients-bom-crlf.csv'));
    await dialog.getByText('6 rows found.').waitFor();
    await dialog.getByRole('button', { name: 'Import 6 patients' }).click();
    // Row 3's name holds a tab, which the patient form keeps too: imported as the form would save it.
    await dialog.getByText('Imported 4 of 6 rows.').waitFor();
    assert.deepEqual(await dialog.getByRole('list', { name: 'Skipped rows' }).getByRole('listitem').allTextContents(), [
      'Row 2: Phone 9.84001E+09 was saved in scientific notation; save the phone column as text and import again',
      'Row 4: Name is longer than 200 characters',
    ]);
    await app.screenshot('imports-patients');
    const names = (await app.invoke('list_patients', { search: null })).map((p) => p.name).sort();
    assert.deepEqual(names, ['=HYPERLINK("http://evil.example","Dev")', 'Asha Rao', 'Chitra\tDevi', 'செல்வி முருகன்'].sort());
    await dialog.getByRole('button', { name: 'Close', exact: true }).last().click();

    // A register saved as CSV by a real spreadsheet program, one phone shown as 9.84001E+09.
    await page.getByRole('button', { name: 'Import CSV' }).click();
    await dialog.getByLabel('CSV file').setInputFiles(fixture('patients-libreoffice.csv'));
    await dialog.getByRole('button', { name: 'Import 3 patients' }).click();
    await dialog.getByText('Imported 2 of 3 rows.').waitFor();
    await dialog
      .getByText('Row 2: Phone 9.84001E+09 was saved in scientific notation; save the phone column as text and import again')
      .waitFor();
  } finally {
    await app.stop();
  }
});

test('opening stock: a 10 MB cell is read and its row refused with the reason', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  const dir = mkdtempSync(path.join(tmpdir(), 'kalvix-imports-'));
  try {
    const { page } = app;
    const file = path.join(dir, 'stock.csv');
    writeFileSync(file, `Item Name,Qty,Expiry\r\nDolo 650,10,03/2027\r\n"${'A'.repeat(10 * 1024 * 1024)}",5,04/2027\r\n`);
    await openSettingsTab(page, 'Import Old Data');
    await page.getByTestId('opening-stock-file').setInputFiles(file);
    await page.getByText('We scanned rows 1-10 and identified row 1 as the header row.', { exact: false }).waitFor();
    await page.getByRole('cell', { name: `${'A'.repeat(120)}…` }).waitFor();
    await page.getByRole('button', { name: 'Confirm Mapping' }).click();
    await page.getByText('1 rows are ready to import.').waitFor();
    await page.locator('.opening-stock__rejected').getByText('Row 3: product name is longer than 200 characters').waitFor();
    await app.screenshot('imports-opening-stock-10mb');
  } finally {
    rmSync(dir, { recursive: true, force: true });
    await app.stop();
  }
});

test('opening stock: messages name the row the sheet shows; impossible prices are refused', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  const dir = mkdtempSync(path.join(tmpdir(), 'kalvix-imports-'));
  try {
    const { page } = app;
    const file = path.join(dir, 'stock-statement.csv');
    // A title row and blank rows, as exported statements have them: the sheet's own numbers.
    writeFileSync(
      file,
      [
        'Stock statement,,,,',
        ',,,,',
        'Item Name,Qty,Expiry,MRP,Sale Price',
        'Dolo 650,10,03/2027,30,28',
        ',,,,',
        'Crocin,5,04/2027,20,25',
        'Gold Leaf,1,04/2027,1e13,',
        '',
      ].join('\r\n'),
    );
    await openSettingsTab(page, 'Import Old Data');
    await page.getByTestId('opening-stock-file').setInputFiles(file);
    await page.getByText('We scanned rows 1-10 and identified row 3 as the header row.', { exact: false }).waitFor();
    await page.getByRole('button', { name: 'Confirm Mapping' }).click();
    await page.getByText('1 rows are ready to import.').waitFor();
    await page
      .locator('.opening-stock__rejected')
      .getByText('Row 6: sale price cannot exceed MRP · Row 7: MRP must be smaller than 1000000000000.00')
      .waitFor();
    await app.screenshot('imports-opening-stock-sheet-rows');
    await page.getByRole('button', { name: 'Import 1 Opening Stock Rows' }).click();
    await page.getByText('Opening stock imported.').waitFor();
    const batches = await app.invoke('get_inventory_report_lite', {});
    assert.deepEqual(
      batches.stockValue.map((r) => [r.productName, r.totalQty]),
      [['Dolo 650', 10]],
    );
  } finally {
    rmSync(dir, { recursive: true, force: true });
    await app.stop();
  }
});
