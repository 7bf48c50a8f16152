// Rules of the opening-stock import screen: which file column feeds which field, where the
// header row is, and the stock rows sent to the backend.
import type { OpeningStockCsvRow } from '../../lib/commands/pharmacyOpeningStock';
import { fractionDone, runAtOnce } from '../../lib/slices';

export type OpeningStockFieldKey = Exclude<keyof OpeningStockCsvRow, 'sourceRowNumber'>;

export interface OpeningStockField {
  key: OpeningStockFieldKey;
  label: string;
  required: boolean;
  /** Header texts that name the field, compared after normalizeHeader. */
  aliases: readonly string[];
}

export const OPENING_STOCK_FIELDS: readonly OpeningStockField[] = [
  {
    key: 'productName',
    label: 'Product name',
    required: true,
    aliases: ['productname', 'name', 'medicinename', 'itemname', 'drugname', 'item', 'medicine', 'product'],
  },
  {
    key: 'quantity',
    label: 'Quantity',
    required: true,
    aliases: ['quantity', 'qty', 'openingquantity', 'stock', 'currentquantity', 'balanceqty', 'closingquantity'],
  },
  {
    key: 'unitsPerPack',
    label: 'Units per pack',
    required: false,
    aliases: ['unitsperpack', 'unitperpack', 'packsize', 'pack', 'packing', 'stripsize', 'packqty'],
  },
  {
    key: 'manufacturerName',
    label: 'Manufacturer',
    required: false,
    aliases: ['manufacturer', 'manufacturername', 'company', 'companyname', 'mfg', 'brand'],
  },
  {
    key: 'batchNumber',
    label: 'Batch number',
    required: false,
    aliases: ['batch', 'batchno', 'batchnumber', 'batchcode', 'lot', 'lotnumber'],
  },
  {
    key: 'expiryDate',
    label: 'Expiry date',
    required: false,
    aliases: ['expiry', 'expirydate', 'expdate', 'expirationdate', 'expiryon'],
  },
  {
    key: 'freeQuantity',
    label: 'Free quantity',
    required: false,
    aliases: ['freequantity', 'freeqty', 'bonusquantity', 'schemequantity'],
  },
  {
    key: 'purchasePrice',
    label: 'Purchase price',
    required: false,
    aliases: ['purchaseprice', 'costprice', 'purchaserate', 'rate', 'ptr', 'cost'],
  },
  { key: 'mrp', label: 'MRP', required: false, aliases: ['mrp', 'maximumretailprice', 'maximumretail'] },
  {
    key: 'salePrice',
    label: 'Sale price',
    required: false,
    aliases: ['saleprice', 'sellingprice', 'retailprice', 'sellingrate'],
  },
  {
    key: 'gstPercent',
    label: 'GST %',
    required: false,
    aliases: ['gst', 'gstpercent', 'taxpercent', 'tax', 'gstpercentage'],
  },
  { key: 'hsnCode', label: 'HSN code', required: false, aliases: ['hsn', 'hsncode', 'hsnnumber'] },
];

/** For each field, the file column that feeds it, or null. */
export type FieldMapping = Record<OpeningStockFieldKey, number | null>;

/** "Batch No." and "batch_no" both read as batchno. */
export function normalizeHeader(cell: string): string {
  return cell
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]/g, '');
}

/** Of the first ten rows, the first with the most fields named by its cells (0 when none). */
export function findHeaderRow(rows: readonly (readonly string[])[]): number {
  let best = 0;
  let bestScore = 0;
  rows.slice(0, 10).forEach((row, index) => {
    const cells = new Set(row.map(normalizeHeader));
    const score = OPENING_STOCK_FIELDS.filter((f) => f.aliases.some((a) => cells.has(a))).length;
    if (score > bestScore) {
      best = index;
      bestScore = score;
    }
  });
  return best;
}

/** For each field, the left-most header column whose text is one of its names. */
export function proposeMapping(header: readonly string[]): FieldMapping {
  const normalized = header.map(normalizeHeader);
  const mapping = {} as FieldMapping;
  for (const field of OPENING_STOCK_FIELDS) {
    const column = normalized.findIndex((cell) => field.aliases.includes(cell));
    mapping[field.key] = column < 0 ? null : column;
  }
  return mapping;
}

/** The refusal of Confirm Mapping's own checks, or null when the mapping can be previewed. */
export function mappingProblem(mapping: FieldMapping): string | null {
  if (mapping.productName === null || mapping.quantity === null) {
    return 'Map both Product name and Quantity before continuing.';
  }
  if (mapping.productName === mapping.quantity) {
    return 'Product name and Quantity must be mapped to different columns.';
  }
  return null;
}

/** The number the sheet shows row `index` of the read rows under (the index plus 1 when none was dropped). */
export function sheetRowNumber(rowNumbers: readonly number[] | undefined, index: number): number {
  return rowNumbers?.[index] ?? index + 1;
}

/**
 * The stock rows below the header: numbered by the row the sheet shows each on (`rowNumbers`, as
 * read; without it, by their place among the rows), each mapped cell trimmed and left out when
 * empty; rows with nothing in any mapped cell dropped.
 */
export function buildStockRows(
  rows: readonly (readonly string[])[],
  headerIndex: number,
  mapping: FieldMapping,
  rowNumbers?: readonly number[],
): OpeningStockCsvRow[] {
  const out: OpeningStockCsvRow[] = [];
  runAtOnce(stockRowSteps(rows, headerIndex, mapping, rowNumbers, out));
  return out;
}

/** `buildStockRows` as steps into `out`, yielding the fraction of the file's rows done after each. */
export function* stockRowSteps(
  rows: readonly (readonly string[])[],
  headerIndex: number,
  mapping: FieldMapping,
  rowNumbers: readonly number[] | undefined,
  out: OpeningStockCsvRow[],
): Generator<number, void> {
  for (let index = headerIndex + 1; index < rows.length; index += 1) {
    const cells = rows[index];
    const cell = (column: number | null) => (column === null ? '' : (cells[column] ?? '').trim());
    const row: OpeningStockCsvRow = {
      sourceRowNumber: sheetRowNumber(rowNumbers, index),
      productName: cell(mapping.productName),
    };
    let any = row.productName !== '';
    for (const field of OPENING_STOCK_FIELDS) {
      if (field.key === 'productName') continue;
      const text = cell(mapping[field.key]);
      if (text !== '') {
        row[field.key] = text;
        any = true;
      }
    }
    if (any) out.push(row);
    yield fractionDone(index + 1, rows.length);
  }
}

/** Characters of a cell the preview shows; the backend judges the whole cell. */
export const SHOWN_CELL_CHARS = 120;

/**
 * A cell as the preview table shows it: at most SHOWN_CELL_CHARS characters, then "…". A file
 * holding a whole document in one cell would otherwise take the web view most of a minute to
 * lay out, before the preview could even refuse the row.
 */
export function shownCell(text: string): string {
  if (text.length <= SHOWN_CELL_CHARS) return text;
  const chars = Array.from(text.slice(0, SHOWN_CELL_CHARS * 2));
  return chars.length <= SHOWN_CELL_CHARS ? text : `${chars.slice(0, SHOWN_CELL_CHARS).join('')}…`;
}

/** A header cell as the mapping and preview show it. */
export function columnLabel(header: readonly string[], column: number): string {
  const text = (header[column] ?? '').trim();
  return text === '' ? `Column ${column + 1}` : shownCell(text);
}

/** The red box under a confirmed preview: at most three messages, then a pointer to the file. */
export function rejectedSummary(messages: readonly string[]): string {
  const shown = messages.slice(0, 3).join(' · ');
  return messages.length > 3 ? `${shown} · See the source file to correct the remaining rows.` : shown;
}

/** The import result's sentence. */
export function importResultSentence(r: {
  importedRows: number;
  skippedRows: number;
  productsCreated: number;
  productsEnriched: number;
  referenceMatches: number;
}): string {
  const base =
    `${r.importedRows} batches added, ${r.productsCreated} products created, ` +
    `${r.productsEnriched} existing products enriched, and ${r.referenceMatches} reference matches used.`;
  return r.skippedRows > 0 ? `${base} ${r.skippedRows} rows were skipped.` : base;
}
