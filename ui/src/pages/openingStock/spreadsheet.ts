// Reading a stock file in the page: CSV as text, XLSX and XLS with the spreadsheet library
// (loaded only when a workbook is chosen). Every cell comes out as the text the sheet shows,
// except dates, which come out as YYYY-MM-DD: a date cell holds a serial day number that the
// sheet shows in its own, often ambiguous, format (3/4/26).
import { parseCsvRowsNumbered } from '../../lib/csv';
import { fileExtension } from './openingStockFile';

/** A failure of the page itself, shown as "Error: " and the sentence. */
export class FileReadError extends Error {}

/**
 * A file's rows that hold text, and the number the sheet shows each under (1 for the first row,
 * blank rows counted), so that a message names the row the user finds in the sheet.
 */
export interface StockFileRows {
  rows: string[][];
  rowNumbers: number[];
}

type Xlsx = typeof import('@e965/xlsx');

function isoDate(xlsx: Xlsx, serial: number, date1904: boolean): string | null {
  const parts = xlsx.SSF.parse_date_code(serial, { date1904 });
  if (!parts || !parts.y) return null;
  const pad = (n: number, width = 2) => String(n).padStart(width, '0');
  return `${pad(parts.y, 4)}-${pad(parts.m)}-${pad(parts.d)}`;
}

/** The first worksheet's rows of trimmed cell texts, rows with no text dropped. */
export function workbookRows(xlsx: Xlsx, data: ArrayBuffer): StockFileRows {
  const book = xlsx.read(data, { type: 'array', cellDates: false, cellNF: true });
  const name = book.SheetNames[0];
  const sheet = name === undefined ? undefined : book.Sheets[name];
  if (!sheet) throw new FileReadError('The spreadsheet does not contain a worksheet.');
  const date1904 = Boolean(book.Workbook?.WBProps?.date1904);
  const ref = sheet['!ref'];
  if (!ref) return { rows: [], rowNumbers: [] };
  const range = xlsx.utils.decode_range(ref);
  const rows: string[][] = [];
  const rowNumbers: number[] = [];
  for (let r = range.s.r; r <= range.e.r; r += 1) {
    const row: string[] = [];
    for (let c = range.s.c; c <= range.e.c; c += 1) {
      const cell = sheet[xlsx.utils.encode_cell({ r, c })];
      let text = '';
      if (cell) {
        const format = typeof cell.z === 'string' ? cell.z : undefined;
        if (cell.t === 'n' && typeof cell.v === 'number' && format && xlsx.SSF.is_date(format)) {
          text = isoDate(xlsx, cell.v, date1904) ?? xlsx.utils.format_cell(cell);
        } else {
          text = xlsx.utils.format_cell(cell);
        }
      }
      row.push(text.trim());
    }
    if (row.some((cell) => cell !== '')) {
      rows.push(row);
      // r counts from the sheet's first row, wherever the used range begins.
      rowNumbers.push(r + 1);
    }
  }
  return { rows, rowNumbers };
}

/** Reads the chosen file into rows; refuses other kinds of file and files without stock rows. */
export async function readStockFile(file: File): Promise<StockFileRows> {
  const extension = fileExtension(file.name);
  let read: StockFileRows;
  if (extension === 'csv') {
    read = parseCsvRowsNumbered(await file.text());
  } else if (extension === 'xlsx' || extension === 'xls') {
    const xlsx = await import('@e965/xlsx');
    read = workbookRows(xlsx, await file.arrayBuffer());
  } else {
    throw new FileReadError('Choose a CSV, XLSX, or XLS file.');
  }
  if (read.rows.length < 2) throw new FileReadError('The file needs a header row and at least one stock row.');
  return read;
}
