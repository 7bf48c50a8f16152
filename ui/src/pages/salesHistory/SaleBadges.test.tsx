import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '@testing-library/react';
import type { SaleSummary } from '../../lib/commands/pharmacySales';
import { rupees } from '../../lib/money';
import { SaleBadges } from './SaleBadges';

afterEach(cleanup);

const bill = (over: Partial<SaleSummary>): SaleSummary => ({
  saleId: 's1',
  billNumber: 'PRM/2026/12/0001',
  billDate: '2026-12-15T10:00:00.000Z',
  patientName: null,
  mrn: null,
  doctorName: null,
  billStatus: 'completed',
  paymentStatus: 'paid',
  grossAmount: rupees(100),
  discountAmount: rupees(0),
  taxAmount: rupees(0),
  netAmount: rupees(100),
  amountPaid: rupees(100),
  itemCount: 1,
  soldQuantity: 2,
  returnedQuantity: 0,
  returnCount: 0,
  refundAmount: rupees(0),
  roundOffAmount: rupees(0),
  returnedAmount: rupees(0),
  ...over,
});

const shown = (sale: SaleSummary) => {
  render(<SaleBadges sale={sale} />);
  const text = Array.from(document.querySelectorAll('.k-badge'))
    .map((b) => b.textContent)
    .join(' · ');
  cleanup();
  return text;
};

// As the sales list stores each kind of bill (see the backend's statuses of each kind of bill).
describe('a bill as the sales history and the register read it', () => {
  it.each([
    ['paid', {}, 'completed · paid'],
    [
      'paid, one of two returned',
      { paymentStatus: 'partial', amountPaid: rupees(50), returnedQuantity: 1, returnedAmount: rupees(50) },
      'completed · paid · return partial',
    ],
    [
      'paid, all returned',
      { paymentStatus: 'refunded', amountPaid: rupees(0), returnedQuantity: 2, returnedAmount: rupees(100) },
      'completed · refunded · fully returned',
    ],
    ['part paid', { paymentStatus: 'partial', amountPaid: rupees(40) }, 'completed · payment partial'],
    [
      'part paid, one returned',
      { paymentStatus: 'partial', amountPaid: rupees(40), returnedQuantity: 1, returnedAmount: rupees(50) },
      'completed · payment partial · return partial',
    ],
    ['on credit', { paymentStatus: 'pending', amountPaid: rupees(0) }, 'completed · pending'],
    ['voided', { billStatus: 'cancelled', paymentStatus: 'refunded' }, 'cancelled · refunded'],
  ] as Array<[string, Partial<SaleSummary>, string]>)('%s', (_, over, expected) => {
    expect(shown(bill(over))).toBe(expected);
  });
});
