// Reading a stock file: CSV as text, XLSX and XLS with the spreadsheet library. Every cell comes
// out as the text the sheet shows, except dates, which come out as YYYY-MM-DD: a date cell holds
// a serial day number that the sheet shows in its own, often ambiguous, format (3/4/26). The
// reading is written as steps, run on the reader's own thread or in the page a slice at a time
// (`oldDataReader.ts`).
import { csvRowSteps } from '../csv';
import type { FileRows } from '../offThread';
import { fractionDone, runAtOnce } from '../slices';

/** The text after the last ".", lower-cased ("" without one). */
export function fileExtension(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot < 0 ? '' : fileName.slice(dot + 1).toLowerCase();
}

/** A failure of the page itself, shown as "Error: " and the sentence. */
export class FileReadError extends Error {}

/**
 * A file's rows that hold text, and the number the sheet shows each under (1 for the first row,
 * blank rows counted), so that a message names the row the user finds in the sheet.
 */
export type StockFileRows = FileRows<string>;

type Xlsx = typeof import('@e965/xlsx');

function isoDate(xlsx: Xlsx, serial: number, date1904: boolean): string | null {
  const parts = xlsx.SSF.parse_date_code(serial, { date1904 });
  if (!parts || !parts.y) return null;
  const pad = (n: number, width = 2) => String(n).padStart(width, '0');
  return `${pad(parts.y, 4)}-${pad(parts.m)}-${pad(parts.d)}`;
}

/** The first worksheet's rows of trimmed cell texts, rows with no text dropped. */
export function workbookRows(xlsx: Xlsx, data: ArrayBuffer): StockFileRows {
  const out: StockFileRows = { rows: [], rowNumbers: [] };
  runAtOnce(workbookRowSteps(xlsx, data, out));
  return out;
}

/** Reads the workbook into `out`, yielding the fraction of its rows read after each row. */
function* workbookRowSteps(xlsx: Xlsx, data: ArrayBuffer, out: StockFileRows): Generator<number, void> {
  const book = xlsx.read(data, { type: 'array', cellDates: false, cellNF: true });
  const name = book.SheetNames[0];
  const sheet = name === undefined ? undefined : book.Sheets[name];
  if (!sheet) throw new FileReadError('The spreadsheet does not contain a worksheet.');
  const date1904 = Boolean(book.Workbook?.WBProps?.date1904);
  const ref = sheet['!ref'];
  if (!ref) return;
  const range = xlsx.utils.decode_range(ref);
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
      out.rows.push(row);
      // r counts from the sheet's first row, wherever the used range begins.
      out.rowNumbers.push(r + 1);
    }
    yield fractionDone(r - range.s.r + 1, range.e.r - range.s.r + 1);
  }
}

/**
 * The steps of reading a CSV, XLSX or XLS file's rows (`loadXlsx` gives the spreadsheet library);
 * refuses other kinds of file.
 */
export async function stockFileSteps(
  file: File,
  loadXlsx: () => Promise<Xlsx>,
  out: StockFileRows,
): Promise<Generator<number, void>> {
  const extension = fileExtension(file.name);
  if (extension === 'csv') return csvRowSteps(await file.text(), out);
  if (extension === 'xlsx' || extension === 'xls') {
    const [xlsx, data] = await Promise.all([loadXlsx(), file.arrayBuffer()]);
    return workbookRowSteps(xlsx, data, out);
  }
  throw new FileReadError('Choose a CSV, XLSX, or XLS file.');
}

/** On a thread of its own: the file's rows, read without pausing. */
export async function readStockRowsHere(
  file: File,
  xlsx: Xlsx,
  onProgress: (fraction: number) => void,
): Promise<StockFileRows> {
  const out: StockFileRows = { rows: [], rowNumbers: [] };
  runAtOnce(await stockFileSteps(file, async () => xlsx, out), onProgress);
  return out;
}
