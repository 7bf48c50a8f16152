import { describe, expect, it } from 'vitest';
import type { ExistingBatchMatch, ProductForGrn } from '../../lib/commands/procurement';
import {
  checkGrn,
  duplicateNotes,
  duplicateText,
  emptyLine,
  grnTotals,
  matchBatch,
  salePriceFlag,
  saveArgs,
  supplierOptions,
  withMrp,
  withProduct,
  withSalePrice,
  type GrnHeader,
  type GrnLine,
} from './grnLines';
import { rupees } from '../../lib/money';

const strip: ProductForGrn = {
  id: 'p1',
  name: 'Paracetamol 650',
  itemType: 'Tablet',
  gstPercent: 12,
  latestPurchasePrice: rupees(20),
  latestMrp: rupees(30),
  latestSalePrice: null,
  latestGstPercent: 12,
  unitsPerPack: 10,
};

const batch: ExistingBatchMatch = {
  purchaseItemId: 'b1',
  purchaseId: 'g1',
  grnNumber: 'GRN/2026/12/0001',
  batchNumber: 'AB12',
  expiryDate: '2027-05-31',
  purchasePrice: rupees(2.25),
  mrp: rupees(3.5),
  salePrice: rupees(3.2),
  currentQuantity: 40,
  supplierName: 'Medline',
  invoiceNumber: 'INV-1',
};

const header: GrnHeader = {
  supplierId: '',
  invoiceNumber: 'INV-9',
  invoiceDate: '2026-12-10',
  receivedDate: '',
  notes: '  ',
};

function line(key: string, change: Partial<GrnLine> = {}): GrnLine {
  return {
    ...withProduct(emptyLine(key), strip),
    batchNumber: 'N1',
    expiryDate: '2027-01-31',
    quantity: '2',
    ...change,
  };
}

describe('goods-receipt lines', () => {
  it('takes the last receipt prices of a chosen product, MRP for a missing sale price', () => {
    const l = withProduct(emptyLine('1'), strip);
    expect([l.unitsPerPack, l.purchasePrice, l.mrp, l.salePrice, l.gstPercent]).toEqual([10, '20', '30', '30', '12']);
  });

  it('fixes a known batch by its per-unit prices times the pack', () => {
    const matched = matchBatch({ ...line('1'), batchNumber: ' ab12 ', salePrice: '' }, [batch]);
    expect(matched.matchedExpiry).toBe('2027-05-31');
    expect([matched.expiryDate, matched.purchasePrice, matched.mrp, matched.salePrice]).toEqual([
      '2027-05-31',
      '22.50',
      '35.00',
      '32.00',
    ]);
    const freed = matchBatch({ ...matched, batchNumber: 'NEW1' }, [batch]);
    expect(freed.matchedExpiry).toBe(null);
    expect(freed.purchasePrice).toBe('22.50');
  });

  it('carries a sale price the user has not typed along with the MRP, key by key', () => {
    const typeMrp = (l: GrnLine, text: string) =>
      [...text].reduce((acc, _, i) => withMrp(acc, text.slice(0, i + 1)), l);
    // A fresh line and one whose product lookup filled the last prices alike.
    for (const start of [emptyLine('1'), withProduct(emptyLine('2'), { ...strip, latestSalePrice: rupees(28) })]) {
      let l = typeMrp({ ...start, mrp: '' }, '120');
      expect([l.mrp, l.salePrice]).toEqual(['120', '120']);
      l = withSalePrice(l, '110');
      l = typeMrp({ ...l, mrp: '' }, '125');
      expect([l.mrp, l.salePrice]).toEqual(['125', '110']);
      // Cleared, it is "= MRP" again and follows.
      l = typeMrp({ ...withSalePrice(l, ''), mrp: '' }, '130');
      expect(l.salePrice).toBe('130');
    }
    // Choosing a product replaces a typed sale price with its last one, which then follows.
    const chosen = withProduct(withSalePrice(emptyLine('3'), '5'), strip);
    expect(withMrp(chosen, '32').salePrice).toBe('32');
  });

  it('gives a known batch its own sale price unless the user typed one', () => {
    const known = (change: Partial<GrnLine>, b: ExistingBatchMatch = batch) =>
      matchBatch({ ...line('1'), batchNumber: 'AB12', ...change }, [b]).salePrice;
    expect(known({ salePrice: '30' })).toBe('32.00');
    expect(known({ salePrice: '30' }, { ...batch, salePrice: null })).toBe('35.00');
    expect(known(withSalePrice(line('1'), '33'))).toBe('33');
  });

  it('flags a typed sale price above the MRP or below the purchase price', () => {
    // [PTR, MRP, sale price] → flag
    const cases: [string, string, string, string | null][] = [
      ['80', '120', '120', null],
      ['80', '120', '80', null],
      ['80', '120', '', null],
      ['80', '120', '120.01', 'Sale price is above the MRP.'],
      ['80', '120', '1', 'Sale price is below the purchase price.'],
      ['80', '120', '79.99', 'Sale price is below the purchase price.'],
      ['', '120', '1', null],
    ];
    for (const [purchasePrice, mrp, salePrice, flag] of cases) {
      expect(salePriceFlag(line('1', { purchasePrice, mrp, salePrice }))).toBe(flag);
    }
  });

  it('adds up gross, discount and GST without the free units', () => {
    const totals = grnTotals([
      line('1', {
        quantity: '2',
        purchasePrice: '100',
        supplierDiscountPercent: '10',
        gstPercent: '12',
        freeQuantity: '5',
      }),
      line('2', { quantity: 'x', purchasePrice: '50' }),
    ]);
    expect(totals).toEqual({ gross: 200, discount: 20, gst: 21.6, net: 201.6 });
  });

  it('states every line to the paisa and sends the totals it shows', () => {
    // [quantity, PTR, discount %, GST %] → gross, discount, GST, net of the GRN
    const cases: Array<[[string, string, string, string][], [number, number, number, number]]> = [
      // 1 × 89.30 at 12 %: GST 10.716 is 10.72 on the invoice, the net ₹100.02 (not 100.016).
      [[['1', '89.30', '0', '12']], [89.3, 0, 10.72, 100.02]],
      [[['3', '33.33', '0', '5']], [99.99, 0, 5, 104.99]],
      // Discount 7.5 % of 99.99 is 7.49925 → 7.50; GST 12 % of 92.49 is 11.0988 → 11.10.
      [[['3', '33.33', '7.5', '12']], [99.99, 7.5, 11.1, 103.59]],
      // Each line rounds on its own, as each line of a tax invoice does.
      [
        [
          ['1', '0.10', '0', '5'],
          ['1', '0.10', '0', '5'],
        ],
        [0.2, 0, 0.02, 0.22],
      ],
      [[['x', '50', '0', '12']], [0, 0, 0, 0]],
    ];
    for (const [typed, [gross, discount, gst, net]] of cases) {
      const lines = typed.map(([quantity, purchasePrice, supplierDiscountPercent, gstPercent], i) =>
        line(String(i), { quantity, purchasePrice, supplierDiscountPercent, gstPercent }),
      );
      expect(grnTotals(lines)).toEqual({ gross, discount, gst, net });
      const args = saveArgs(header, lines, { organizationId: 'o', facilityId: 'f', userId: 'u' });
      expect([args.totalAmount, args.discount, args.taxAmount]).toEqual([net, discount, gst]);
      // Whole paise: the number sent is exactly its paise over 100.
      expect(Math.round((args.totalAmount as unknown as number) * 100) / 100).toBe(args.totalAmount);
    }
  });

  it('marks lines of one product and batch, and a conflict of expiries', () => {
    const lines = [
      line('1', { batchNumber: 'B1' }),
      line('2', { batchNumber: 'b1' }),
      line('3', { batchNumber: 'B2' }),
    ];
    const notes = duplicateNotes(lines);
    expect(duplicateText(notes.get('1')!)).toBe('Same batch as line 2 on this GRN.');
    expect(notes.has('3')).toBe(false);
    lines[1].expiryDate = '2028-01-31';
    expect(duplicateText(duplicateNotes(lines).get('2')!)).toBe(
      'Same batch as line 1 on this GRN, but a different expiry date.',
    );
    expect(checkGrn(header, lines)).toBe(
      'Row 1: same batch as row 2 but a different expiry date. Correct the expiry before saving.',
    );
  });

  it('checks in order and stops at the first failure', () => {
    expect(checkGrn({ ...header, invoiceNumber: ' ' }, [line('1')])).toBe('Invoice number is required.');
    expect(checkGrn({ ...header, invoiceDate: '' }, [line('1')])).toBe('Invoice date is required.');
    expect(checkGrn(header, [])).toBe('Add at least one item.');
    expect(checkGrn(header, [line('1'), emptyLine('2')])).toBe('Row 2: select a product.');
    expect(checkGrn(header, [line('1', { quantity: '0.5' })])).toBe('Row 1: quantity must be > 0.');
    expect(checkGrn(header, [line('1', { freeQuantity: '-1' })])).toBe('Row 1: free quantity cannot be negative.');
    expect(checkGrn(header, [line('1', { salePrice: '31' })])).toBe('Row 1: sale price cannot exceed MRP.');
    const known = matchBatch({ ...line('1'), batchNumber: 'AB12' }, [batch]);
    expect(checkGrn(header, [{ ...known, expiryDate: '2027-06-30' }])).toMatch(
      /^Row 1: batch AB12 already exists with expiry /,
    );
    expect(checkGrn(header, [line('1')])).toBe(null);
  });

  it('sends packs and per-pack prices, a blank sale price as null', () => {
    const args = saveArgs(header, [line('1', { quantity: '3.7', freeQuantity: '', salePrice: '' })], {
      organizationId: 'single-org',
      facilityId: 'main-facility',
      userId: 'single-user',
    });
    expect(args.notes).toBe(null);
    expect(args.supplierId).toBe(null);
    expect(args.items[0]).toMatchObject({ quantity: 3, freeQuantity: 0, salePrice: null, purchasePrice: 20 });
    expect(args.totalAmount).toBeCloseTo(3.7 * 20 * 1.12);
  });

  it('offers "No supplier" only while none is chosen', () => {
    const suppliers = [
      { id: 'a', name: 'Apex' },
      { id: 'm', name: 'Medline' },
    ];
    expect(supplierOptions(suppliers, '', '').map((o) => o.name)).toEqual(['No supplier', 'Apex', 'Medline']);
    expect(supplierOptions(suppliers, 'ME', '').map((o) => o.name)).toEqual(['Medline']);
    expect(supplierOptions(suppliers, '', 'a').map((o) => o.name)).toEqual(['Apex', 'Medline']);
  });
});
