// CSV reader for the import dialogs. Deliberately forgiving: it never fails and leaves rows of
// unequal length as they are; the importers handle headers and types.

// The characters that end or change a run of plain text.
const SPECIAL = /[",\r\n]/g;

/** The rows of a CSV text, each a list of trimmed cells; rows whose cells are all empty are dropped. */
export function parseCsvRows(text: string): string[][] {
  return parseCsvRowsNumbered(text).rows;
}

/**
 * As `parseCsvRows`, with the number of each kept row among all the file's rows (1 for the
 * first, blank rows counted, a line break inside quotes not): the row a spreadsheet program
 * shows it on.
 */
export function parseCsvRowsNumbered(text: string): { rows: string[][]; rowNumbers: number[] } {
  const rows: string[][] = [];
  const rowNumbers: number[] = [];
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

  let i = 0;
  while (i < text.length) {
    SPECIAL.lastIndex = i;
    const found = SPECIAL.exec(text);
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
    }
  }
  endRow();
  return { rows, rowNumbers };
}
