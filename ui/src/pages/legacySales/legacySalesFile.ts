// Reading a "Sales Detail Report" export of the previous system into invoices: one row per bill
// line, the bill's details on its first line. Columns are found by their exact header texts.
import type { LegacySaleImportInvoice, LegacySaleImportItem } from '../../lib/commands/pharmacyLegacySales';

export class LegacyFileError extends Error {}

export const HEADER_ERROR = 'Use the Sales Detail Report export with Invoice No and Item Name columns.';
export const NO_INVOICES_ERROR = 'No complete invoices were found in this file.';

const COLUMNS = [
  'Invoice No',
  'Invoice Date',
  'Patient Name',
  'Contact',
  'UHID',
  'Doctor Name',
  'Payment Method',
  'Total Amount',
  'Item Name',
  'Batch No',
  'Expiry Date',
  'Qty',
  'Amount',
  'GST Amount',
  'HSN',
] as const;
type Column = (typeof COLUMNS)[number];

/** A cell's text: blank, or as the sheet holds it, trimmed. */
export type Cell = string | number | boolean | null | undefined;

function text(cell: Cell): string {
  if (cell === null || cell === undefined) return '';
  return String(cell).trim();
}

/** Commas removed and read as a number; empty or unreadable text is 0. */
export function numberCell(cell: Cell): number {
  const t = text(cell).replace(/,/g, '');
  if (!t) return 0;
  const n = Number(t);
  return Number.isFinite(n) ? n : 0;
}

const MONTHS = [
  'january',
  'february',
  'march',
  'april',
  'may',
  'june',
  'july',
  'august',
  'september',
  'october',
  'november',
  'december',
];

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

/**
 * A spreadsheet day number (days from 30 December 1899, as the sheets count them) as
 * YYYY-MM-DD; null outside the years a bill can carry.
 */
export function serialToDate(serial: number): string | null {
  if (!Number.isFinite(serial) || serial < 1 || serial > 2958465) return null;
  const d = new Date(Date.UTC(1899, 11, 30) + Math.floor(serial) * 86_400_000);
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
}

const SERIAL = /^\d+(\.\d+)?$/;

/** YYYY-MM-DD as sent; "Mar-2027" or "March 2027" as its first day; a day number as its date. */
export function expiryCell(cell: Cell): string | null {
  const t = text(cell);
  if (/^\d{4}-\d{2}-\d{2}$/.test(t)) return t;
  const m = /^([A-Za-z]{3,9})[-/ ](\d{4})$/.exec(t);
  if (m) {
    const word = m[1].toLowerCase();
    const month = MONTHS.findIndex((name) => name === word || (word.length === 3 && name.startsWith(word)));
    if (month >= 0) return `${m[2]}-${pad(month + 1)}-01`;
    return null;
  }
  // A date cell that reached us as its day number is a real date, not an unreadable expiry.
  if (SERIAL.test(t)) return serialToDate(Number(t));
  return null;
}

/** The invoice date as written, or the date a spreadsheet day number stands for. */
export function invoiceDateCell(cell: Cell): string {
  const t = text(cell);
  if (SERIAL.test(t)) return serialToDate(Number(t)) ?? t;
  return t;
}

function orNull(cell: Cell): string | null {
  const t = text(cell);
  return t ? t : null;
}

/**
 * The invoices of the sheet's rows. A line whose invoice number repeats one already read joins
 * that invoice, so an export that writes the number on every line keeps all of a bill's lines.
 */
export function invoicesFromRows(rows: readonly Cell[][]): LegacySaleImportInvoice[] {
  const headerAt = rows.findIndex((row) => text(row[3]) === 'Invoice No' && text(row[4]) === 'Item Name');
  if (headerAt < 0) throw new LegacyFileError(HEADER_ERROR);
  const header = rows[headerAt].map(text);
  const index = new Map<Column, number>();
  for (const column of COLUMNS) {
    const at = header.indexOf(column);
    if (at >= 0) index.set(column, at);
  }
  const cell = (row: readonly Cell[], column: Column): Cell => {
    const at = index.get(column);
    return at === undefined ? '' : row[at];
  };

  const invoices: LegacySaleImportInvoice[] = [];
  const byNumber = new Map<string, LegacySaleImportInvoice>();
  let current: LegacySaleImportInvoice | null = null;
  for (const row of rows.slice(headerAt + 1)) {
    const number = text(cell(row, 'Invoice No'));
    if (number) {
      const seen = byNumber.get(number);
      if (seen) {
        current = seen;
      } else {
        current = {
          invoiceNumber: number,
          invoiceDate: invoiceDateCell(cell(row, 'Invoice Date')),
          patientName: orNull(cell(row, 'Patient Name')),
          phone: orNull(cell(row, 'Contact')),
          mrn: orNull(cell(row, 'UHID')),
          doctorName: orNull(cell(row, 'Doctor Name')),
          paymentMethod: orNull(cell(row, 'Payment Method')),
          totalAmount: numberCell(cell(row, 'Total Amount')),
          items: [],
        };
        byNumber.set(number, current);
        invoices.push(current);
      }
    }
    if (!current || !text(cell(row, 'Item Name'))) continue;
    const quantity = numberCell(cell(row, 'Qty'));
    if (!(quantity > 0)) continue;
    const item: LegacySaleImportItem = {
      productName: text(cell(row, 'Item Name')),
      batchNumber: orNull(cell(row, 'Batch No')),
      expiryDate: expiryCell(cell(row, 'Expiry Date')),
      quantity,
      amount: numberCell(cell(row, 'Amount')),
      gstAmount: numberCell(cell(row, 'GST Amount')),
      hsnCode: orNull(cell(row, 'HSN')),
    };
    current.items.push(item);
  }
  const complete = invoices.filter((inv) => inv.invoiceDate && inv.items.length > 0);
  if (!complete.length) throw new LegacyFileError(NO_INVOICES_ERROR);
  return complete;
}

/** The sentence shown after an import. */
export function importSummary(r: { importedInvoices: number; importedItems: number; skippedInvoices: number }): string {
  return `Imported ${r.importedInvoices} invoices and ${r.importedItems} item lines. ${r.skippedInvoices} existing or invalid invoices skipped.`;
}
