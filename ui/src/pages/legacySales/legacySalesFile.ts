// Reading a "Sales Detail Report" export of the previous system into invoices: one row per bill
// line, the bill's details on its first line. Columns are found by their exact header texts.
import type { LegacySaleImportInvoice, LegacySaleImportItem } from '../../lib/commands/pharmacyLegacySales';
import { ZERO, rupees } from '../../lib/money';
import { LegacyFileError, NO_VALUE, type Cell } from '../../lib/oldData/salesSheet';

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

function text(cell: Cell): string {
  if (cell === null || cell === undefined || cell === NO_VALUE) return '';
  return String(cell).trim();
}

/** Commas removed and read as a number; empty or unreadable text is 0. */
export function numberCell(cell: Cell): number {
  const t = text(cell).replace(/,/g, '');
  if (!t) return 0;
  const n = Number(t);
  return Number.isFinite(n) ? n : 0;
}

/**
 * A line's quantity: the number the cell holds, its text when it holds none ("two"), or null
 * for an empty cell. The
 * backend refuses the line's invoice, with its reason, unless it is a whole number above 0.
 */
export function quantityCell(cell: Cell): number | string | null {
  const t = text(cell).replace(/,/g, '');
  if (!t) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : text(cell);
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

/** An invoice of the file that is not sent, with the sentence saying why. */
export interface SkippedInvoice {
  invoiceNumber: string;
  reason: string;
}

export interface LegacyFile {
  /** Complete invoices, sent to the backend. */
  invoices: LegacySaleImportInvoice[];
  /** Invoices of the file that cannot be sent, in file order. */
  skipped: SkippedInvoice[];
}

// The columns whose formulas must have a saved value for an invoice to be read right.
const VALUE_COLUMNS: readonly Column[] = [
  'Invoice Date',
  'Total Amount',
  'Item Name',
  'Batch No',
  'Expiry Date',
  'Qty',
  'Amount',
  'GST Amount',
];

interface Draft {
  invoice: LegacySaleImportInvoice;
  /** Columns holding a formula without its value, in the invoice's rows. */
  unsaved: Set<Column>;
  /** The sheet row of an invoice number that is itself a formula without a value. */
  unnamedRow: number | null;
}

/**
 * The invoices of the sheet's rows, and those that cannot be sent with their reasons: every
 * invoice of the file is one or the other, so the counts shown add up to the file. A line whose
 * invoice number repeats one already read joins that invoice, so an export that writes the
 * number on every line keeps all of a bill's lines.
 */
export function invoicesFromRows(rows: readonly Cell[][]): LegacyFile {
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

  const drafts: Draft[] = [];
  const byNumber = new Map<string, Draft>();
  let current: Draft | null = null;
  rows.slice(headerAt + 1).forEach((row, position) => {
    const invoiceNoCell = cell(row, 'Invoice No');
    const number = text(invoiceNoCell);
    if (invoiceNoCell === NO_VALUE) {
      // Its lines cannot be told from the previous invoice's: they are held apart, unsent.
      current = {
        invoice: { ...emptyInvoice(), invoiceNumber: '' },
        unsaved: new Set(['Invoice No' as Column]),
        unnamedRow: headerAt + position + 2,
      };
      drafts.push(current);
    } else if (number) {
      const seen = byNumber.get(number);
      if (seen) {
        current = seen;
      } else {
        current = {
          invoice: {
            invoiceNumber: number,
            invoiceDate: invoiceDateCell(cell(row, 'Invoice Date')),
            patientName: orNull(cell(row, 'Patient Name')),
            phone: orNull(cell(row, 'Contact')),
            mrn: orNull(cell(row, 'UHID')),
            doctorName: orNull(cell(row, 'Doctor Name')),
            paymentMethod: orNull(cell(row, 'Payment Method')),
            totalAmount: rupees(numberCell(cell(row, 'Total Amount'))),
            items: [],
          },
          unsaved: new Set(),
          unnamedRow: null,
        };
        for (const column of ['Invoice Date', 'Total Amount'] as const) {
          if (cell(row, column) === NO_VALUE) current.unsaved.add(column);
        }
        byNumber.set(number, current);
        drafts.push(current);
      }
    }
    const draft: Draft | null = current;
    if (!draft) return;
    const nameCell = cell(row, 'Item Name');
    if (!text(nameCell) && nameCell !== NO_VALUE) return;
    for (const column of VALUE_COLUMNS) {
      if (column !== 'Invoice Date' && column !== 'Total Amount' && cell(row, column) === NO_VALUE) {
        draft.unsaved.add(column);
      }
    }
    // Sent as written: a quantity of 0, 1.5 or "two" refuses its invoice with the backend's
    // reason instead of the line going missing from the bill.
    const quantity = quantityCell(cell(row, 'Qty'));
    const item: LegacySaleImportItem = {
      productName: text(nameCell),
      batchNumber: orNull(cell(row, 'Batch No')),
      expiryDate: expiryCell(cell(row, 'Expiry Date')),
      quantity,
      amount: rupees(numberCell(cell(row, 'Amount'))),
      gstAmount: rupees(numberCell(cell(row, 'GST Amount'))),
      hsnCode: orNull(cell(row, 'HSN')),
    };
    draft.invoice.items.push(item);
  });

  const invoices: LegacySaleImportInvoice[] = [];
  const skipped: SkippedInvoice[] = [];
  for (const { invoice, unsaved, unnamedRow } of drafts) {
    const skip = (reason: string) => skipped.push({ invoiceNumber: invoice.invoiceNumber, reason });
    if (unnamedRow !== null) {
      skip(`Row ${unnamedRow}: the Invoice No cell is a formula without a saved value. ${SAVE_AGAIN}`);
    } else if (unsaved.size > 0) {
      const columns = COLUMNS.filter((c) => unsaved.has(c)).join(', ');
      skip(`Invoice ${invoice.invoiceNumber}: formula cells without saved values (${columns}). ${SAVE_AGAIN}`);
    } else if (!invoice.invoiceDate) {
      skip(`Invoice ${invoice.invoiceNumber}: no invoice date.`);
    } else if (invoice.items.length === 0) {
      skip(`Invoice ${invoice.invoiceNumber}: no valid item rows.`);
    } else {
      invoices.push(invoice);
    }
  }
  if (!invoices.length && !skipped.length) throw new LegacyFileError(NO_INVOICES_ERROR);
  return { invoices, skipped };
}

const SAVE_AGAIN = 'Open the file in a spreadsheet program and save it again.';

function emptyInvoice(): LegacySaleImportInvoice {
  return {
    invoiceNumber: '',
    invoiceDate: '',
    patientName: null,
    phone: null,
    mrn: null,
    doctorName: null,
    paymentMethod: null,
    totalAmount: ZERO,
    items: [],
  };
}

/**
 * The sentence shown after an import; `skippedInvoices` counts those the backend skipped and
 * those the page could not send, so the two numbers add up to the invoices of the file.
 */
export function importSummary(r: { importedInvoices: number; importedItems: number; skippedInvoices: number }): string {
  return `Imported ${r.importedInvoices} invoices and ${r.importedItems} item lines. ${r.skippedInvoices} existing or invalid invoices skipped.`;
}

/** Every reason an invoice of the file was not imported: the page's first, then the backend's. */
export function skipReasons(page: readonly SkippedInvoice[], backend: readonly string[]): string[] {
  return [...page.map((s) => s.reason), ...backend];
}
