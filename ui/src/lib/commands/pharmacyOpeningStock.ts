// Typed calls of the opening-stock import: a preview that writes nothing, and the import.
import { invokeLargeCommand } from '../invoke';

/** One stock row cut out of the file; every cell is text as read, left out when empty. */
export interface OpeningStockCsvRow {
  sourceRowNumber: number;
  productName: string;
  manufacturerName?: string;
  batchNumber?: string;
  expiryDate?: string;
  quantity?: string;
  unitsPerPack?: string;
  freeQuantity?: string;
  purchasePrice?: string;
  mrp?: string;
  salePrice?: string;
  gstPercent?: string;
  hsnCode?: string;
}

export interface ImportOpeningStockInput {
  sourceFileName: string | null;
  rows: OpeningStockCsvRow[];
}

export interface OpeningStockImportPreview {
  importableRows: number;
  rejectedRows: number;
  /** "Row N: message" for the first 20 rejected rows. */
  errors: string[];
}

export interface OpeningStockImportResult {
  importedRows: number;
  skippedRows: number;
  productsCreated: number;
  productsEnriched: number;
  referenceMatches: number;
  errors: string[];
}

// Both carry every row of the file: written a slice at a time (`onProgress` hears how far).
export const previewOpeningStockCsv = (input: ImportOpeningStockInput, onProgress?: (fraction: number) => void) =>
  invokeLargeCommand<OpeningStockImportPreview>('preview_opening_stock_csv', { input }, onProgress);

/** Refused once any inventory batch exists; a row that cannot be written fails the whole import. */
export const importOpeningStockCsv = (input: ImportOpeningStockInput, onProgress?: (fraction: number) => void) =>
  invokeLargeCommand<OpeningStockImportResult>('import_opening_stock_csv', { input }, onProgress);
