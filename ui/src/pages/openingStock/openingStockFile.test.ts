import * as XLSX from '@e965/xlsx';
import { describe, expect, it } from 'vitest';
import {
  buildStockRows,
  findHeaderRow,
  importResultSentence,
  mappingProblem,
  normalizeHeader,
  proposeMapping,
  rejectedSummary,
  sheetRowNumber,
  shownCell,
  columnLabel,
} from './openingStockFile';
import stockCsv from '../../../../tests/fixtures/imports/opening-stock-bom-crlf.csv?raw';
import { parseCsvRows } from '../../lib/csv';
import { readStockFile } from '../../lib/oldData/oldDataReader';
import { workbookRows } from '../../lib/oldData/stockSheet';

describe('header and mapping', () => {
  it('finds the header under title rows and numbers stock rows from it', () => {
    const rows = [
      ['City Medicals'],
      ['Stock statement'],
      ['As on 31-03-2026'],
      ['Item Name', 'Batch No.', 'Exp Date', 'Qty', 'Quantity', 'PTR', 'M.R.P'],
      ['Dolo 650', 'B1', '03/27', '10', '', '20', '30'],
    ];
    const header = findHeaderRow(rows);
    expect(header).toBe(3);
    const mapping = proposeMapping(rows[header]);
    expect(mapping).toMatchObject({
      productName: 0,
      batchNumber: 1,
      expiryDate: 2,
      quantity: 3,
      purchasePrice: 5,
      mrp: 6,
      hsnCode: null,
    });
    expect(buildStockRows(rows, header, mapping)).toEqual([
      {
        sourceRowNumber: 5,
        productName: 'Dolo 650',
        batchNumber: 'B1',
        expiryDate: '03/27',
        quantity: '10',
        purchasePrice: '20',
        mrp: '30',
      },
    ]);
  });

  it('reads the first row when no row names a field', () => {
    expect(findHeaderRow([['a'], ['b']])).toBe(0);
    expect(normalizeHeader(' Batch_No. ')).toBe('batchno');
  });

  it('drops rows with values only in unmapped columns and keeps blank names as empty text', () => {
    const rows = [
      ['Name', 'Qty', 'Remarks'],
      ['', '', 'shelf 2'],
      ['', '4', ''],
      ['  Crocin ', ' 3 ', ''],
    ];
    const mapping = proposeMapping(rows[0]);
    expect(buildStockRows(rows, 0, mapping)).toEqual([
      { sourceRowNumber: 3, productName: '', quantity: '4' },
      { sourceRowNumber: 4, productName: 'Crocin', quantity: '3' },
    ]);
  });

  it('refuses a mapping without name and quantity, or with both on one column', () => {
    const mapping = proposeMapping(['Name', 'Qty']);
    expect(mappingProblem(mapping)).toBeNull();
    expect(mappingProblem({ ...mapping, quantity: null })).toBe(
      'Map both Product name and Quantity before continuing.',
    );
    expect(mappingProblem({ ...mapping, quantity: 0 })).toBe(
      'Product name and Quantity must be mapped to different columns.',
    );
  });

  it('words the rejected rows and the result', () => {
    expect(rejectedSummary(['Row 2: a', 'Row 3: b'])).toBe('Row 2: a · Row 3: b');
    expect(rejectedSummary(['a', 'b', 'c', 'd'])).toBe(
      'a · b · c · See the source file to correct the remaining rows.',
    );
    expect(
      importResultSentence({
        importedRows: 3,
        skippedRows: 1,
        productsCreated: 2,
        productsEnriched: 0,
        referenceMatches: 1,
      }),
    ).toBe(
      '3 batches added, 2 products created, 0 existing products enriched, and 1 reference matches used. 1 rows were skipped.',
    );
  });
});

describe('reading files', () => {
  const workbook = (cells: unknown[][], setup?: (sheet: XLSX.WorkSheet) => void) => {
    const sheet = XLSX.utils.aoa_to_sheet(cells);
    setup?.(sheet);
    const book = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(book, sheet, 'Stock');
    return XLSX.write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer;
  };

  it('gives date cells as real dates and other cells as the sheet shows them', () => {
    const data = workbook([['Item', 'Qty', 'Expiry', 'MRP'], [], ['Dolo 650', 1500, 46112, 33.5]], (sheet) => {
      sheet.C3.z = 'm/d/yy';
      sheet.B3.z = '#,##0';
    });
    expect(workbookRows(XLSX, data)).toEqual({
      rows: [
        ['Item', 'Qty', 'Expiry', 'MRP'],
        ['Dolo 650', '1,500', '2026-03-31', '33.5'],
      ],
      rowNumbers: [1, 3],
    });
  });

  it('refuses other files and files without a stock row', async () => {
    await expect(readStockFile(new File(['x'], 'stock.ods'))).rejects.toThrow('Choose a CSV, XLSX, or XLS file.');
    await expect(readStockFile(new File(['Name,Qty\n'], 'stock.CSV'))).rejects.toThrow(
      'The file needs a header row and at least one stock row.',
    );
    const csv = await readStockFile(new File(['Name,Qty\n"Syrup ""Kid"", 60ml",2\n'], 'stock.csv'));
    expect(csv).toEqual({
      rows: [
        ['Name', 'Qty'],
        ['Syrup "Kid", 60ml', '2'],
      ],
      rowNumbers: [1, 2],
    });
  });
});

describe('rows named as the sheet shows them', () => {
  // The header is row 1, so the first stock row is row 2; blank rows and rows above the sheet's
  // used range still count, as the spreadsheet program numbers them.
  it.each([
    ['a CSV', 'csv', [1, 2, 3]],
    ['a CSV with blank lines and a name broken over two lines', 'csv-gaps', [3, 5, 7]],
    ['a workbook', 'xlsx', [1, 2, 3]],
    ['a workbook whose first rows are empty, with a blank row inside', 'xlsx-gaps', [3, 5, 6]],
  ])('%s', async (_, kind, expected) => {
    let file: File;
    if (kind === 'csv') {
      file = new File(['Item Name,Qty\nDolo 650,10\nCrocin,x\n'], 'stock.csv');
    } else if (kind === 'csv-gaps') {
      file = new File([',\n\nItem Name,Qty\n\n"Dolo\n650",10\n,\nCrocin,x\n'], 'stock.csv');
    } else {
      const cells =
        kind === 'xlsx'
          ? [
              ['Item Name', 'Qty'],
              ['Dolo 650', 10],
              ['Crocin', 'x'],
            ]
          : [];
      const sheet = XLSX.utils.aoa_to_sheet(cells);
      if (kind === 'xlsx-gaps') {
        XLSX.utils.sheet_add_aoa(sheet, [['Item Name', 'Qty'], [], ['Dolo 650', 10], ['Crocin', 'x']], {
          origin: 'A3',
        });
      }
      const book = XLSX.utils.book_new();
      XLSX.utils.book_append_sheet(book, sheet, 'Stock');
      file = new File([XLSX.write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer], 'stock.xlsx');
    }
    const { rows, rowNumbers } = await readStockFile(file);
    const header = findHeaderRow(rows);
    expect(sheetRowNumber(rowNumbers, header)).toBe(expected[0]);
    const stock = buildStockRows(rows, header, proposeMapping(rows[header]), rowNumbers);
    expect(stock.map((r) => r.sourceRowNumber)).toEqual(expected.slice(1));
  });
});

describe('cells that do not fit a screen', () => {
  it('reads the CSV fixture (byte-order mark, CR LF, a line break inside a quoted name)', () => {
    const rows = parseCsvRows(stockCsv);
    expect(findHeaderRow(rows)).toBe(0);
    const stock = buildStockRows(rows, 0, proposeMapping(rows[0]));
    expect(stock.map((r) => r.productName.slice(0, 16))).toEqual([
      'Dolo 650',
      'Crocin\r\nAdvance',
      'Sri Sri Sri Sri ',
      'Azee 500',
    ]);
    expect(stock.map((r) => r.sourceRowNumber)).toEqual([2, 3, 4, 5]);
  });

  it('shows at most 120 characters of a cell, the whole cell still sent', () => {
    const huge = 'A'.repeat(10 * 1024 * 1024);
    const rows = parseCsvRows(`Item Name,Qty\n"${huge}",5\n`);
    expect(rows[1][0]).toHaveLength(huge.length);
    expect(shownCell(rows[1][0])).toBe(`${'A'.repeat(120)}…`);
    expect(buildStockRows(rows, 0, proposeMapping(rows[0]))[0].productName).toHaveLength(huge.length);
    expect(shownCell('Dolo 650')).toBe('Dolo 650');
    expect(shownCell('க'.repeat(121))).toBe(`${'க'.repeat(120)}…`);
    expect(columnLabel([huge], 0)).toHaveLength(121);
  });
});
