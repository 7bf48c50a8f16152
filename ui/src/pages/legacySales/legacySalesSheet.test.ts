import * as XLSX from '@e965/xlsx';
import { describe, expect, it } from 'vitest';
import loXls from '../../../../tests/fixtures/imports/legacy-sales-libreoffice.xls?inline';
import loXlsx from '../../../../tests/fixtures/imports/legacy-sales-libreoffice.xlsx?inline';
import xls from '../../../../tests/fixtures/imports/legacy-sales.xls?inline';
import xlsx from '../../../../tests/fixtures/imports/legacy-sales.xlsx?inline';
import { fixtureBytes } from '../../testing/fixtureBytes';
import { NO_VALUE, worksheetCells } from '../../lib/oldData/salesSheet';
import { invoicesFromRows } from './legacySalesFile';

const SAVE_AGAIN = 'Open the file in a spreadsheet program and save it again.';

// Every invoice of the fixture workbook and what the page does with it: sent to the backend
// with its date as the page sends it, or kept back with its reason. The backend's own refusals
// (LS-6, LS-9, LS-10, and LS-8 for its quantity of 0) are in its tests; here they are simply
// sent.
const SENT: Record<string, string> = {
  'LS-1': '2024-03-16', // a date cell: its day number read as the date
  'LS-2': '16/03/2024', // text dates go as written; the backend reads them
  'LS-3': '16-03-24',
  'LS-4': '16 Mar 2024',
  'LS-5': '2024-03-16',
  'LS-6': '31/02/2024',
  'LS-8': '16/03/2024',
  'LS-9': '16/03/2024',
  'LS-10': '16/03/2024',
  'LS-12': '16/03/2024',
};

describe.each<[string, string, string | null]>([
  ['xlsx', xlsx, `Invoice LS-11: formula cells without saved values (Qty). ${SAVE_AGAIN}`],
  // The xls writer keeps no formula without its value: the line has no quantity at all, and
  // the backend refuses the invoice for it.
  ['xls', xls, null],
  // Saved again by a real spreadsheet program, every formula has its value: LS-11 is whole.
  ['xlsx saved by LibreOffice', loXlsx, null],
  ['xls saved by LibreOffice', loXls, null],
])('the Sales Detail Report fixture as %s', (_kind, file, formulaReason) => {
  const rows = worksheetCells(XLSX, fixtureBytes(file).buffer as ArrayBuffer);
  const { invoices, skipped } = invoicesFromRows(rows ?? []);

  it('sends the complete invoices with their dates', () => {
    expect(Object.fromEntries(invoices.map((i) => [i.invoiceNumber, i.invoiceDate]))).toEqual(
      formulaReason === null ? { ...SENT, 'LS-11': '16/03/2024' } : SENT,
    );
    expect(invoices.find((i) => i.invoiceNumber === 'LS-1')?.items.map((i) => i.productName)).toEqual([
      'Azee 500',
      'Dolo 650',
    ]);
    expect(invoices.find((i) => i.invoiceNumber === 'LS-10')?.items[0].productName).toBe('Cough\nSyrup');
  });

  it('keeps back the others with their reasons, so the counts add up to the file', () => {
    expect(skipped).toEqual([
      { invoiceNumber: 'LS-7', reason: 'Invoice LS-7: no invoice date.' },
      ...(formulaReason === null ? [] : [{ invoiceNumber: 'LS-11', reason: formulaReason }]),
    ]);
    expect(invoices.length + skipped.length).toBe(12);
  });
});

describe('worksheetCells', () => {
  it('reads column A as the first cell, error values as blank and formulas without values apart', () => {
    const sheet: XLSX.WorkSheet = {
      '!ref': 'B1:E1',
      B1: { t: 's', v: 'x' },
      C1: { t: 'e', v: 0x2a, w: '#N/A' },
      D1: { t: 'e', f: 'A1*2' },
      E1: { t: 'n', v: 45367, z: 'dd-mm-yyyy' },
    };
    const book = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(book, sheet, 'Sales');
    const data = XLSX.write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer;
    expect(worksheetCells(XLSX, data)).toEqual([['', 'x', '', NO_VALUE, 45367]]);
  });
});
