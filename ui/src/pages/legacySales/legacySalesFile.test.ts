import { describe, expect, it } from 'vitest';
import { NO_VALUE, type Cell } from '../../lib/oldData/salesSheet';
import {
  HEADER_ERROR,
  expiryCell,
  importSummary,
  invoiceDateCell,
  invoicesFromRows,
  numberCell,
} from './legacySalesFile';

const HEADER: Cell[] = [
  'Sl',
  'Branch',
  'Type',
  'Invoice No',
  'Item Name',
  'Invoice Date',
  'Patient Name',
  'Contact',
  'UHID',
  'Doctor Name',
  'Payment Method',
  'Total Amount',
  'Batch No',
  'Expiry Date',
  'Qty',
  'Amount',
  'GST Amount',
  'HSN',
];

function row(values: Partial<Record<string, Cell>>): Cell[] {
  return HEADER.map((h) => values[String(h)] ?? '');
}

describe('legacy sales file', () => {
  it('groups lines under their invoice; serial dates become real dates', () => {
    const rows: Cell[][] = [
      ['Sales Detail Report'],
      HEADER,
      row({
        'Invoice No': 'A-1',
        'Invoice Date': 45366,
        'Patient Name': ' Sunita ',
        'Payment Method': 'Cash',
        'Total Amount': '1,162.00',
        'Item Name': 'Azee 500',
        Qty: 2,
        Amount: 112,
        'GST Amount': 12,
        'Expiry Date': 46112,
      }),
      row({ 'Item Name': 'Unknown Drug', Qty: '1', Amount: '50', 'Expiry Date': 'Mar-2027' }),
      row({ 'Item Name': 'Zero', Qty: 0, Amount: 5 }),
      row({ 'Item Name': 'Text qty', Qty: 'two', Amount: 5 }),
      // An export that repeats the number on each line of the bill.
      row({ 'Invoice No': 'B-7', 'Invoice Date': '2024-04-01', 'Item Name': 'One', Qty: 1, Amount: 10 }),
      row({
        'Invoice No': 'B-7',
        'Invoice Date': '2024-04-01',
        'Item Name': 'Two',
        Qty: 1,
        Amount: 20,
        'Expiry Date': 'March 2027',
      }),
      row({ 'Invoice No': 'C-1', 'Item Name': 'No date', Qty: 1, Amount: 1 }),
    ];
    const { invoices, skipped } = invoicesFromRows(rows);
    expect(invoices.map((i) => i.invoiceNumber)).toEqual(['A-1', 'B-7']);
    expect(skipped).toEqual([{ invoiceNumber: 'C-1', reason: 'Invoice C-1: no invoice date.' }]);
    const [a, b] = invoices;
    expect(a.invoiceDate).toBe('2024-03-15');
    expect(a.patientName).toBe('Sunita');
    expect(a.totalAmount).toBe(1162);
    // Every named line is sent, its quantity as written: the backend refuses the invoice of a
    // quantity that is not a whole number of units, with its reason.
    expect(a.items.map((i) => [i.productName, i.quantity])).toEqual([
      ['Azee 500', 2],
      ['Unknown Drug', 1],
      ['Zero', 0],
      ['Text qty', 'two'],
    ]);
    expect(a.items[0].expiryDate).toBe('2026-03-31');
    expect(a.items[1].expiryDate).toBe('2027-03-01');
    expect(b.items.map((i) => i.productName)).toEqual(['One', 'Two']);
    expect(b.items[1].expiryDate).toBe('2027-03-01');
  });
  it.each<[string, Partial<Record<string, Cell>>[], string | null]>([
    // name, rows of one invoice, the reason it is kept back (null: sent)
    ['complete', [{ 'Invoice No': 'X', 'Invoice Date': '16/03/2024', 'Item Name': 'A', Qty: 1, Amount: 5 }], null],
    ['no date', [{ 'Invoice No': 'X', 'Item Name': 'A', Qty: 1, Amount: 5 }], 'Invoice X: no invoice date.'],
    // Sent: the backend refuses it with the quantity in its reason.
    ['a quantity of 0', [{ 'Invoice No': 'X', 'Invoice Date': '1/3/24', 'Item Name': 'A', Qty: 0 }], null],
    [
      'no item name',
      [{ 'Invoice No': 'X', 'Invoice Date': '1/3/24', Qty: 1, Amount: 5 }],
      'Invoice X: no valid item rows.',
    ],
    [
      'an amount without its value',
      [
        { 'Invoice No': 'X', 'Invoice Date': '1/3/24', 'Item Name': 'A', Qty: 1, Amount: 5 },
        { 'Item Name': 'B', Qty: 1, Amount: NO_VALUE, 'GST Amount': NO_VALUE },
      ],
      'Invoice X: formula cells without saved values (Amount, GST Amount). Open the file in a spreadsheet program and save it again.',
    ],
    [
      'a total without its value',
      [{ 'Invoice No': 'X', 'Invoice Date': '1/3/24', 'Total Amount': NO_VALUE, 'Item Name': 'A', Qty: 1 }],
      'Invoice X: formula cells without saved values (Total Amount). Open the file in a spreadsheet program and save it again.',
    ],
  ])('an invoice: %s', (_name, lines, reason) => {
    const { invoices, skipped } = invoicesFromRows([HEADER, ...lines.map(row)]);
    expect(invoices.length + skipped.length).toBe(1);
    expect(skipped.map((s) => s.reason)).toEqual(reason === null ? [] : [reason]);
  });

  it('holds apart the lines under an invoice number without its value', () => {
    const { invoices, skipped } = invoicesFromRows([
      HEADER,
      row({ 'Invoice No': 'X', 'Invoice Date': '1/3/24', 'Item Name': 'A', Qty: 1 }),
      row({ 'Invoice No': NO_VALUE, 'Invoice Date': '1/3/24', 'Item Name': 'B', Qty: 1 }),
      row({ 'Item Name': 'C', Qty: 1 }),
    ]);
    expect(invoices.map((i) => i.items.map((item) => item.productName))).toEqual([['A']]);
    expect(skipped.map((s) => s.reason)).toEqual([
      'Row 3: the Invoice No cell is a formula without a saved value. Open the file in a spreadsheet program and save it again.',
    ]);
  });

  it('refuses a sheet whose Invoice No is not in column D', () => {
    const shifted = [['Sl', 'Type', 'Invoice No', 'Item Name']];
    expect(() => invoicesFromRows(shifted)).toThrow(HEADER_ERROR);
  });
  it('reads cells by the rules', () => {
    expect(numberCell(' 1,234.50 ')).toBe(1234.5);
    expect(numberCell('abc')).toBe(0);
    expect(numberCell('')).toBe(0);
    expect(expiryCell('2027-03-31')).toBe('2027-03-31');
    expect(expiryCell('31/03/2027')).toBeNull();
    expect(expiryCell('')).toBeNull();
    expect(invoiceDateCell('15-03-2024')).toBe('15-03-2024');
    expect(importSummary({ importedInvoices: 2, importedItems: 5, skippedInvoices: 1 })).toBe(
      'Imported 2 invoices and 5 item lines. 1 existing or invalid invoices skipped.',
    );
  });
});
