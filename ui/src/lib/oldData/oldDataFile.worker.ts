// The thread that reads the files of Import Old Data: a stock file's rows of texts, or a Sales
// Detail Report's rows of raw values, sent back to the page a part at a time.
import * as xlsx from '@e965/xlsx';
import { serveFileReads } from '../offThread';
import type { OldDataFileRequest } from './oldDataReader';
import { LegacyFileError, readSalesRowsHere } from './salesSheet';
import { FileReadError, readStockRowsHere } from './stockSheet';

serveFileReads<OldDataFileRequest>(
  async ({ kind, file }, onProgress) =>
    kind === 'stock'
      ? readStockRowsHere(file, xlsx, onProgress)
      : { rows: await readSalesRowsHere(file, xlsx, onProgress), rowNumbers: [] },
  (err) => err instanceof FileReadError || err instanceof LegacyFileError,
);
