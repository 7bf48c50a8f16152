import { describe, expect, it } from 'vitest';
import type { SaleItemDetail } from '../../lib/commands/pharmacySales';
import { approxRefund, defaultHistoryRange, paymentBadge, returnBadge, returnItems } from './salesHistoryRules';

const item = (over: Partial<SaleItemDetail> = {}): SaleItemDetail => ({
  saleItemId: 'l1',
  productName: 'P',
  itemType: null,
  composition: null,
  batchNumber: 'B',
  expiryDate: '2027-01-31',
  quantity: 2,
  unitPrice: 10,
  discountAmount: 0,
  taxAmount: 2.4,
  lineTotal: 22.4,
  qtyReturned: 0,
  qtyRemaining: 2,
  ...over,
});

describe('sales history', () => {
  it('opens on this month of the local calendar, both ends', () => {
    // 1 March, 02:00 in India is still 28 February on the UTC clock.
    const early = new Date(2026, 2, 1, 2, 0, 0);
    expect(defaultHistoryRange(early)).toEqual({ startDate: '2026-03-01', endDate: '2026-03-01' });
  });
  it('shows payment badges', () => {
    expect(paymentBadge({ paymentStatus: 'partial', netAmount: 100, refundAmount: 30, amountPaid: 70 })).toEqual({
      text: 'paid',
      variant: 'success',
    });
    expect(paymentBadge({ paymentStatus: 'partial', netAmount: 100, refundAmount: 0, amountPaid: 40 })).toEqual({
      text: 'payment partial',
      variant: 'warning',
    });
    expect(paymentBadge({ paymentStatus: 'refunded', netAmount: 100, refundAmount: 100, amountPaid: 0 })).toEqual({
      text: 'refunded',
      variant: 'info',
    });
    expect(paymentBadge({ paymentStatus: 'pending', netAmount: 100, refundAmount: 0, amountPaid: 0 })).toEqual({
      text: 'pending',
      variant: 'neutral',
    });
    expect(returnBadge({ returnedQuantity: 0, soldQuantity: 3 })).toBeNull();
    expect(returnBadge({ returnedQuantity: 3, soldQuantity: 3 })?.text).toBe('fully returned');
    expect(returnBadge({ returnedQuantity: 1, soldQuantity: 3 })?.text).toBe('return partial');
  });
  it('builds the return from the typed quantities', () => {
    const [sent] = returnItems([item()], { l1: '1' });
    expect(sent.saleItemId).toBe('l1');
    expect(sent.quantity).toBe(1);
    expect(sent.gstPercent).toBeCloseTo(12, 9);
    expect(returnItems([item()], { l1: 'abc' })).toEqual([]);
    expect(returnItems([item()], { l1: '  ' })).toEqual([]);
    expect(returnItems([item()], { l1: '-1' })).toEqual([]);
    expect(approxRefund([item()], { l1: '1' })).toBeCloseTo(11.2, 9);
  });
});
