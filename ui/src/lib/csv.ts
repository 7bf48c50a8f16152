// CSV reader for the import dialogs. Deliberately forgiving: it never fails and leaves rows of
// unequal length as they are; the importers handle headers and types.

import { fractionDone, runAtOnce, runInSlices } from './slices';

// The characters that end or change a run of plain text.
const SPECIAL = /[",\r\n]/;

/** The rows of a CSV text, each a list of trimmed cells; rows whose cells are all empty are dropped. */
export function parseCsvRows(text: string): string[][] {
  return parseCsvRowsNumbered(text).rows;
}

/** A CSV file's rows, each a list of trimmed cells, and the number of each among the file's rows. */
export interface NumberedCsvRows {
  rows: string[][];
  rowNumbers: number[];
}

/**
 * As `parseCsvRows`, with the number of each kept row among all the file's rows (1 for the
 * first, blank rows counted, a line break inside quotes not): the row a spreadsheet program
 * shows it on.
 */
export function parseCsvRowsNumbered(text: string): NumberedCsvRows {
  const out: NumberedCsvRows = { rows: [], rowNumbers: [] };
  runAtOnce(csvRowSteps(text, out));
  return out;
}

/** As `parseCsvRowsNumbered`, a slice at a time; `onProgress` hears the fraction of the text read. */
export async function parseCsvRowsNumberedInSlices(
  text: string,
  onProgress?: (fraction: number) => void,
): Promise<NumberedCsvRows> {
  const out: NumberedCsvRows = { rows: [], rowNumbers: [] };
  await runInSlices(csvRowSteps(text, out), onProgress);
  return out;
}

/** Reads `text` into `out`, yielding the fraction of the text read after each row. */
export function* csvRowSteps(text: string, out: NumberedCsvRows): Generator<number, void> {
  const { rows, rowNumbers } = out;
  let record = 0;
  // A cell is gathered as slices of the text between special characters: a file holding a
  // whole document in one cell reads in a moment, where adding it a character at a time took
  // seconds of the page's time.
  let parts: string[] = [];
  let row: string[] = [];
  let inQuotes = false;

  const endCell = () => {
    row.push(parts.join('').trim());
    parts = [];
  };
  const endRow = () => {
    endCell();
    record += 1;
    if (row.some((c) => c !== '')) {
      rows.push(row);
      rowNumbers.push(record);
    }
    row = [];
  };

  // Its own expression: the steps of two files may be read at once, each a slice at a time.
  const special = new RegExp(SPECIAL, 'g');
  let i = 0;
  while (i < text.length) {
    special.lastIndex = i;
    const found = special.exec(text);
    const at = found ? found.index : text.length;
    if (at > i) parts.push(text.slice(i, at));
    if (!found) break;
    const ch = text[at];
    i = at + 1;
    if (inQuotes && ch === '"' && text[at + 1] === '"') {
      parts.push('"');
      i = at + 2;
    } else if (ch === '"') {
      inQuotes = !inQuotes;
    } else if (inQuotes) {
      parts.push(ch);
    } else if (ch === ',') {
      endCell();
    } else {
      if (ch === '\r' && text[at + 1] === '\n') i = at + 2;
      endRow();
      yield fractionDone(i, text.length);
    }
  }
  endRow();
}
