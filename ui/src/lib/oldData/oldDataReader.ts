// Reading the files of Import Old Data (stock files and Sales Detail Reports) away from the page:
// opening a workbook is one call of the spreadsheet library, seconds long for a large file, so it
// runs on a thread of its own (`oldDataFile.worker.ts`), started afresh for each file and ended
// when it has answered. Where no such thread can be started the page reads the file itself, a
// slice at a time.
import { errorOf, readOffThread } from '../offThread';
import { runInSlices } from '../slices';
import { LegacyFileError, NO_VALUE, noWorksheet, worksheetSteps, type Cell } from './salesSheet';
import { FileReadError, fileExtension, stockFileSteps, type StockFileRows } from './stockSheet';

/** What the reader is asked: the kind of file and the file itself. */
export interface OldDataFileRequest {
  kind: 'stock' | 'legacySales';
  file: File;
}

function startOldDataReader(): Worker {
  return new Worker(new URL('./oldDataFile.worker.ts', import.meta.url), { type: 'module' });
}

/**
 * Reads the chosen stock file into rows; refuses other kinds of file and files without stock
 * rows. `onProgress` hears the fraction read.
 */
export async function readStockFile(file: File, onProgress?: (fraction: number) => void): Promise<StockFileRows> {
  const extension = fileExtension(file.name);
  if (extension !== 'csv' && extension !== 'xlsx' && extension !== 'xls') {
    throw new FileReadError('Choose a CSV, XLSX, or XLS file.');
  }
  let read = await readOffThread<string>(
    startOldDataReader,
    { kind: 'stock', file } satisfies OldDataFileRequest,
    (f) => (f.refusal ? new FileReadError(f.message) : errorOf(f)),
    onProgress,
  );
  if (!read) {
    const out: StockFileRows = { rows: [], rowNumbers: [] };
    await runInSlices(await stockFileSteps(file, () => import('@e965/xlsx'), out), onProgress);
    read = out;
  }
  if (read.rows.length < 2) throw new FileReadError('The file needs a header row and at least one stock row.');
  return read;
}

/**
 * The first worksheet of the chosen Sales Detail Report as rows of raw values; `onProgress`
 * hears the fraction read.
 */
export async function readSalesRows(file: File, onProgress?: (fraction: number) => void): Promise<Cell[][]> {
  const read = await readOffThread<Cell>(
    startOldDataReader,
    { kind: 'legacySales', file } satisfies OldDataFileRequest,
    (f) => (f.refusal ? new LegacyFileError(f.message) : errorOf(f)),
    onProgress,
  );
  if (read) {
    // NO_VALUE crossed from the other thread as a copy: the page's own marks the cell again.
    for (const row of read.rows) {
      for (let c = 0; c < row.length; c += 1) if (isNoValueCopy(row[c])) row[c] = NO_VALUE;
    }
    return read.rows;
  }
  const [xlsx, data] = await Promise.all([import('@e965/xlsx'), file.arrayBuffer()]);
  const rows: Cell[][] = [];
  if (!(await runInSlices(worksheetSteps(xlsx, data, rows), onProgress))) throw noWorksheet(file);
  return rows;
}

function isNoValueCopy(cell: Cell): boolean {
  return (
    typeof cell === 'object' &&
    cell !== null &&
    (cell as { formulaWithoutValue?: unknown }).formulaWithoutValue === true
  );
}
