// The first worksheet of a Sales Detail Report as rows of raw cell values, read with the
// spreadsheet library. The reading is written as steps, run on the reader's own thread or in the
// page a slice at a time (`oldDataReader.ts`).
import { fractionDone, runAtOnce } from '../slices';

/** A refusal of the chosen Sales Detail Report, shown as its sentence. */
export class LegacyFileError extends Error {}

/**
 * A formula cell saved without its value (as some programs write workbooks): the sheet shows a
 * number, but the file holds none. Reading it as blank would drop or shift lines silently.
 */
export const NO_VALUE = Object.freeze({ formulaWithoutValue: true as const });

/** A cell's raw value: blank, as the sheet holds it, or a formula without its value. */
export type Cell = string | number | boolean | null | undefined | typeof NO_VALUE;

type Xlsx = typeof import('@e965/xlsx');

/**
 * Rows of raw values (date cells as their day numbers, blank cells as empty text); a formula
 * saved without its value is NO_VALUE. Null when the workbook has no worksheet.
 */
export function worksheetCells(xlsx: Xlsx, data: ArrayBuffer): Cell[][] | null {
  const rows: Cell[][] = [];
  return runAtOnce(worksheetSteps(xlsx, data, rows)) ? rows : null;
}

/** Reads the first worksheet into `rows`, yielding the fraction read; false without a worksheet. */
export function* worksheetSteps(xlsx: Xlsx, data: ArrayBuffer, rows: Cell[][]): Generator<number, boolean> {
  const book = xlsx.read(data, { type: 'array', cellDates: false });
  const name = book.SheetNames[0];
  const sheet = name === undefined ? undefined : book.Sheets[name];
  if (!sheet) return false;
  const ref = sheet['!ref'];
  if (!ref) return true;
  const range = xlsx.utils.decode_range(ref);
  for (let r = range.s.r; r <= range.e.r; r += 1) {
    const row: Cell[] = [];
    for (let c = 0; c <= range.e.c; c += 1) {
      const cell = sheet[xlsx.utils.encode_cell({ r, c })];
      if (!cell) row.push('');
      else if (cell.f !== undefined && cell.v === undefined) row.push(NO_VALUE);
      // An error value (#N/A, #DIV/0!) or an empty stub reads as blank, as it always has.
      else if (cell.v === undefined || cell.v === null || cell.t === 'e' || cell.t === 'z') row.push('');
      else if (cell.v instanceof Date) row.push(cell.v.toISOString().slice(0, 10));
      else row.push(cell.v);
    }
    rows.push(row);
    yield fractionDone(r - range.s.r + 1, range.e.r - range.s.r + 1);
  }
  return true;
}

export const noWorksheet = (file: File) => new LegacyFileError(`${file.name} does not contain a worksheet.`);

/** On a thread of its own: the workbook's rows, read without pausing. */
export async function readSalesRowsHere(
  file: File,
  xlsx: Xlsx,
  onProgress: (fraction: number) => void,
): Promise<Cell[][]> {
  const rows: Cell[][] = [];
  if (!runAtOnce(worksheetSteps(xlsx, await file.arrayBuffer(), rows), onProgress)) throw noWorksheet(file);
  return rows;
}
