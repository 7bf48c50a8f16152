import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SaleItemDetail } from '../../lib/commands/pharmacySales';
import {
  approxRefund,
  comesAfter,
  defaultHistoryRange,
  inDateRange,
  paymentBadge,
  pickSelection,
  returnBadge,
  returnItems,
} from './salesHistoryRules';
import { rupees } from '../../lib/money';

const item = (over: Partial<SaleItemDetail> = {}): SaleItemDetail => ({
  saleItemId: 'l1',
  productName: 'P',
  itemType: null,
  composition: null,
  batchNumber: 'B',
  expiryDate: '2027-01-31',
  quantity: 2,
  unitPrice: rupees(10),
  discountAmount: rupees(0),
  taxAmount: rupees(2.4),
  lineTotal: rupees(22.4),
  qtyReturned: 0,
  qtyRemaining: 2,
  gstPercent: 12,
  ...over,
});

describe('sales history', () => {
  it('opens on this month of the local calendar, both ends', () => {
    // 1 March, 02:00 in India is still 28 February on the UTC clock.
    const early = new Date(2026, 2, 1, 2, 0, 0);
    expect(defaultHistoryRange(early)).toEqual({ startDate: '2026-03-01', endDate: '2026-03-01' });
  });
  it('shows payment badges', () => {
    expect(
      paymentBadge({
        paymentStatus: 'partial',
        netAmount: rupees(100),
        returnedAmount: rupees(30),
        amountPaid: rupees(70),
      }),
    ).toEqual({
      text: 'paid',
      variant: 'success',
    });
    expect(
      paymentBadge({
        paymentStatus: 'partial',
        netAmount: rupees(100),
        returnedAmount: rupees(0),
        amountPaid: rupees(40),
      }),
    ).toEqual({
      text: 'payment partial',
      variant: 'warning',
    });
    expect(
      paymentBadge({
        paymentStatus: 'refunded',
        netAmount: rupees(100),
        returnedAmount: rupees(100),
        amountPaid: rupees(0),
      }),
    ).toEqual({
      text: 'refunded',
      variant: 'info',
    });
    expect(
      paymentBadge({
        paymentStatus: 'pending',
        netAmount: rupees(100),
        returnedAmount: rupees(0),
        amountPaid: rupees(0),
      }),
    ).toEqual({
      text: 'pending',
      variant: 'neutral',
    });
    // Short by 0.90 is part-paid: "paid" only within the pharmacy's tolerance of 0.009.
    const short = {
      paymentStatus: 'partial',
      netAmount: rupees(100),
      refundAmount: rupees(0),
      returnedAmount: rupees(0),
      amountPaid: rupees(99.1),
    };
    expect(paymentBadge(short).text).toBe('payment partial');
    expect(paymentBadge({ ...short, amountPaid: rupees(99.991) }).text).toBe('paid');
    // A credit bill with goods back: nothing handed back, what it owes is lower by their worth.
    const credit = {
      paymentStatus: 'partial',
      netAmount: rupees(100),
      refundAmount: rupees(0),
      returnedAmount: rupees(60),
      amountPaid: rupees(40),
    };
    expect(paymentBadge(credit).text).toBe('paid');
    expect(returnBadge({ returnedQuantity: 0, soldQuantity: 3 })).toBeNull();
    expect(returnBadge({ returnedQuantity: 3, soldQuantity: 3 })?.text).toBe('fully returned');
    expect(returnBadge({ returnedQuantity: 1, soldQuantity: 3 })?.text).toBe('return partial');
  });
  it('builds the return from the typed quantities', () => {
    const [sent] = returnItems([item()], { l1: '1' });
    expect(sent.saleItemId).toBe('l1');
    expect(sent.quantity).toBe(1);
    expect(sent.gstPercent).toBe(12);
    expect(returnItems([item()], { l1: 'abc' })).toEqual([]);
    expect(returnItems([item()], { l1: '  ' })).toEqual([]);
    expect(returnItems([item()], { l1: '-1' })).toEqual([]);
    const paid = { netAmount: rupees(22.4), amountPaid: rupees(22.4), returnedAmount: rupees(0) };
    expect(approxRefund(paid, [item()], { l1: '1' })).toBe(11.2);
  });
  it('previews the refund the return will make', () => {
    // 2 × 82.41 with 12 % GST is 184.60; cash rounded it down to 184.00, which is all that
    // comes back, not the 184.60 the lines say.
    const line = item({ quantity: 2, unitPrice: rupees(82.41), taxAmount: rupees(19.78), lineTotal: rupees(184.6) });
    const cash = { netAmount: rupees(184), amountPaid: rupees(184), returnedAmount: rupees(0) };
    expect(approxRefund(cash, [line], { l1: '2' })).toBe(184);
    expect(approxRefund(cash, [line], { l1: '1' })).toBe(92);
    // Nothing was paid on a credit bill: nothing comes back.
    expect(approxRefund({ ...cash, amountPaid: rupees(0) }, [line], { l1: '2' })).toBe(0);
    // The last unit of 5 × 23.38 at 28 % (149.63) after 4 came back for 119.70: the rest, 29.93.
    const five = item({
      quantity: 5,
      unitPrice: rupees(23.38),
      taxAmount: rupees(32.73),
      lineTotal: rupees(149.63),
      qtyReturned: 4,
    });
    expect(
      approxRefund({ netAmount: rupees(149.63), amountPaid: rupees(29.93), returnedAmount: rupees(119.7) }, [five], {
        l1: '1',
      }),
    ).toBe(29.93);
  });
});

describe('sales history pages', () => {
  const bill = (billDate: string, billNumber: string) => ({ billDate, billNumber });
  it('places a bill after another as the list runs: newest day first, then time, then number', () => {
    expect(comesAfter(bill('2026-03-01T23:00:00.000Z', 'PRM/9'), bill('2026-03-02T00:00:00.000Z', 'PRM/1'))).toBe(true);
    expect(comesAfter(bill('2026-03-02T09:00:00.000Z', 'PRM/1'), bill('2026-03-02T10:00:00.000Z', 'PRM/2'))).toBe(true);
    expect(comesAfter(bill('2026-03-02T10:00:00.000Z', 'PRM/1'), bill('2026-03-02T10:00:00.000Z', 'PRM/2'))).toBe(true);
    expect(comesAfter(bill('2026-03-02T10:00:00.000Z', 'PRM/2'), bill('2026-03-02T10:00:00.000Z', 'PRM/2'))).toBe(
      false,
    );
    expect(comesAfter(bill('2026-03-03T00:00:00.000Z', 'PRM/1'), bill('2026-03-02T10:00:00.000Z', 'PRM/2'))).toBe(
      false,
    );
  });
  it('keeps the selection when listed, else takes the first bill, else none', () => {
    const list = [{ saleId: 'a' }, { saleId: 'b' }];
    expect(pickSelection(list, 'b')).toBe('b');
    expect(pickSelection(list, 'z')).toBe('a');
    expect(pickSelection([], 'z')).toBe('');
  });
});

// A bill's day is the calendar day of the computer's own clock, as the sales list places it.
describe('a bill day within a range of days, both ends included', () => {
  afterEach(() => {
    vi.unstubAllEnvs();
  });
  it('on a UTC clock', () => {
    vi.stubEnv('TZ', 'UTC');
    expect(inDateRange('2026-03-01T00:00:00.000Z', '2026-03-01', '2026-03-31')).toBe(true);
    expect(inDateRange('2026-03-31T23:59:59.000Z', '2026-03-01', '2026-03-31')).toBe(true);
    expect(inDateRange('2026-04-01T00:00:00.000Z', '2026-03-01', '2026-03-31')).toBe(false);
    expect(inDateRange('2026-02-28T23:59:59.000Z', '2026-03-01', null)).toBe(false);
  });
  it('in India, where the day turns at 18:30 UTC', () => {
    vi.stubEnv('TZ', 'Asia/Kolkata');
    expect(inDateRange('2026-12-14T20:30:00.000Z', '2026-12-15', '2026-12-15')).toBe(true); // 02:00
    expect(inDateRange('2026-12-15T18:29:59.000Z', '2026-12-15', '2026-12-15')).toBe(true);
    expect(inDateRange('2026-12-14T18:29:59.000Z', '2026-12-15', null)).toBe(false);
    expect(inDateRange('2026-12-15T18:30:00.000Z', null, '2026-12-15')).toBe(false);
    // A bill dated with a day only stays on that day.
    expect(inDateRange('2026-12-15', '2026-12-15', '2026-12-15')).toBe(true);
  });
});
