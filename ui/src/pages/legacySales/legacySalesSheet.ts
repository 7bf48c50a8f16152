// The first worksheet of a Sales Detail Report as rows of raw cell values, read with the
// spreadsheet library (loaded only when a workbook is chosen).
import { NO_VALUE, type Cell } from './legacySalesFile';

type Xlsx = typeof import('@e965/xlsx');

/**
 * Rows of raw values (date cells as their day numbers, blank cells as empty text); a formula
 * saved without its value is NO_VALUE. Null when the workbook has no worksheet.
 */
export function worksheetCells(xlsx: Xlsx, data: ArrayBuffer): Cell[][] | null {
  const book = xlsx.read(data, { type: 'array', cellDates: false });
  const name = book.SheetNames[0];
  const sheet = name === undefined ? undefined : book.Sheets[name];
  if (!sheet) return null;
  const ref = sheet['!ref'];
  if (!ref) return [];
  const range = xlsx.utils.decode_range(ref);
  const rows: Cell[][] = [];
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
  }
  return rows;
}
