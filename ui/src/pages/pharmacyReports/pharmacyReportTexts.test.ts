import { describe, expect, it } from 'vitest';
import { rangeText, salesTotals } from './pharmacyReportTexts';
import { rupees } from '../../lib/money';

describe('pharmacy reports page', () => {
  it('writes one day once and a range with a dash', () => {
    expect(rangeText({ dateFrom: '2026-03-05', dateTo: '2026-03-05' })).not.toContain(' - ');
    expect(rangeText({ dateFrom: '2026-03-01', dateTo: '2026-03-31' })).toContain(' - ');
  });
  it('sums the sales register exactly', () => {
    expect(
      salesTotals([
        { netAmount: rupees(0.1), returnedQuantity: 1, refundAmount: rupees(0.2) },
        { netAmount: rupees(0.2), returnedQuantity: 2, refundAmount: rupees(0.1) },
      ]),
    ).toEqual({ net: 0.3, refunded: 0.3, returnedQty: 3 });
  });
});
