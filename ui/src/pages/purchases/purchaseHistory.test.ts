import { describe, expect, it } from 'vitest';
import type { PurchaseSummary, ReturnableItem } from '../../lib/commands/procurement';
import { formatInr } from '../../lib/format';
import {
  checkCreditAmount,
  checkPayment,
  clampUnits,
  filterByStatus,
  listFigures,
  listSubtitle,
  returnableUnits,
  returnSummary,
  statusBadge,
  thirtyDaysAgo,
} from './purchaseHistory';
import { rupees } from '../../lib/money';

const grn = (change: Partial<PurchaseSummary>): PurchaseSummary => ({
  purchaseId: 'p',
  grnNumber: 'GRN/2026/12/0001',
  invoiceNumber: 'I',
  invoiceDate: '2026-12-01',
  receivedDate: null,
  supplierName: null,
  totalAmount: rupees(100),
  discount: rupees(0),
  taxAmount: rupees(0),
  paymentStatus: 'pending',
  itemCount: 1,
  totalPaid: rupees(0),
  balanceDue: rupees(100),
  isVoid: false,
  ...change,
});

const item = (change: Partial<ReturnableItem>): ReturnableItem => ({
  purchaseItemId: 'b',
  batchId: 'b',
  productName: 'P',
  batchNumber: 'B',
  expiryDate: '2027-01-01',
  quantity: 10,
  qtyReturned: 0,
  purchasePrice: rupees(25),
  gstPercent: 5,
  purchasedQuantity: 12,
  unitCost: rupees(22.5),
  creditableQuantity: 10,
  ...change,
});

describe('purchase list', () => {
  it('counts a voided GRN but leaves it out of net and due', () => {
    const rows = [
      grn({ totalAmount: rupees(300), balanceDue: rupees(100), paymentStatus: 'partial' }),
      grn({ isVoid: true, totalAmount: rupees(50) }),
    ];
    expect(listFigures(rows)).toEqual({ count: 2, net: 300, due: 100 });
    expect(listSubtitle(listFigures(rows))).toEqual({
      main: `2 GRNs · ${formatInr(300)}`,
      due: `· ${formatInr(100)} due`,
    });
    expect(listSubtitle({ count: 1, net: rupees(5), due: rupees(0.01) }).due).toBe(null);
    expect(filterByStatus(rows, 'pending')).toHaveLength(1);
    expect(statusBadge(rows[1])).toEqual({ text: 'voided', variant: 'danger' });
  });

  it('checks a payment against the balance with a paisa to spare', () => {
    expect(checkPayment('', '5', rupees(100))).toBe('Select a payment mode.');
    expect(checkPayment('cash', '0', rupees(100))).toBe('Enter a valid amount.');
    expect(checkPayment('cash', '100.01', rupees(100))).toBe(null);
    expect(checkPayment('cash', '100.02', rupees(100))).toBe(`Amount exceeds balance of ${formatInr(100)}.`);
    // 100.02 less two payments of 10.05: 79.92 is due, and a paisa over it still settles.
    expect(checkPayment('cash', '79.93', rupees(79.92))).toBe(null);
    expect(checkPayment('cash', '79.94', rupees(79.92))).toBe(`Amount exceeds balance of ${formatInr(79.92)}.`);
    expect(checkPayment('cash', '0.004', rupees(100))).toBe('Enter a valid amount.');
  });
});

describe('purchase returns', () => {
  it('offers the stock held, never more than received less earlier returns', () => {
    // Stock 3 after 7 of 10 went back earlier: 3 can go, not 3 - 7.
    expect(returnableUnits(item({ quantity: 3, qtyReturned: 7, purchasedQuantity: 10 }))).toBe(3);
    // Stock counted up to 10 after those returns: still only 3 of the GRN's 10 are left.
    expect(returnableUnits(item({ quantity: 10, qtyReturned: 7, purchasedQuantity: 10 }))).toBe(3);
    expect(clampUnits(Number('x'), 5)).toBe(0);
    expect(clampUnits(9, 5)).toBe(5);
  });

  it('credits paid units only, at the discounted cost with GST', () => {
    const free = item({ creditableQuantity: 2 });
    const s = returnSummary([free, item({ purchaseItemId: 'c', unitCost: rupees(10), gstPercent: 0 })], { b: 4, c: 3 });
    expect(s.count).toBe(2);
    expect(s.gross).toBeCloseTo(2 * 22.5 + 30);
    expect(s.credit).toBeCloseTo(2 * 22.5 * 1.05 + 30);
    expect(checkCreditAmount('105.004', rupees(105))).toBe(null);
    expect(checkCreditAmount('105.01', rupees(105))).toBe(`Cannot exceed credit value of ${formatInr(105)}.`);
  });
});

// The package's test script runs this file in Hawaii and in India too, where the UTC date is a
// day ahead or behind the local one for part of the day.
describe('default date range', () => {
  it.each([
    [new Date(2026, 11, 16, 1, 0), '2026-11-16'],
    [new Date(2026, 2, 31, 23, 30), '2026-03-01'],
    [new Date(2026, 2, 1, 0, 15), '2026-01-30'],
  ])('starts thirty local days before %s', (now, start) => {
    expect(thirtyDaysAgo(now)).toBe(start);
  });
});
