import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen, within } from '@testing-library/react';
import type { SaleDetail, SaleSummary } from '../../lib/commands/pharmacySales';
import { PharmacyBillView } from './PharmacyBillView';
import { billReductions } from './billView';
import { rupees } from '../../lib/money';

afterEach(cleanup);

const sale: SaleSummary = {
  saleId: 's1',
  billNumber: 'PRM/2026/12/0001',
  billDate: '2026-12-15T10:00:00.000Z',
  patientName: null,
  mrn: null,
  doctorName: null,
  billStatus: 'completed',
  paymentStatus: 'paid',
  grossAmount: rupees(181.4),
  discountAmount: rupees(81.4),
  taxAmount: rupees(0),
  netAmount: rupees(100),
  amountPaid: rupees(100),
  itemCount: 1,
  soldQuantity: 1,
  returnedQuantity: 0,
  returnCount: 0,
  refundAmount: rupees(0),
  roundOffAmount: rupees(0.4),
  returnedAmount: rupees(0),
};

function detailOf(patch: Partial<SaleSummary>): SaleDetail {
  return { sale: { ...sale, ...patch }, items: [], payments: [] };
}

/** The lines of the on-screen sheet's totals, as label → amount. */
function totalsShown(): Record<string, string> {
  const sheet = document.querySelector('.pos-bill-screen-only .pos-bill-totals') as HTMLElement;
  const out: Record<string, string> = {};
  for (const p of Array.from(sheet.querySelectorAll('p'))) {
    const [label, amount] = Array.from(p.querySelectorAll('span')).map((s) => s.textContent ?? '');
    out[label] = amount;
  }
  return out;
}

describe('the pharmacy bill as the screen showed it', () => {
  it('prints the cash round-off apart from the discount given', () => {
    render(<PharmacyBillView detail={detailOf({})} onNewSale={() => undefined} />);
    expect(totalsShown()).toMatchObject({ Discount: '-₹81.00', 'Cash round-off': '-₹0.40', 'Net Amount': '₹100.00' });
  });

  it.each([
    // discount, round-off kept apart, discount shown, round-off shown
    [81.4, 0.4, 81, 0.4],
    [0.75, 0.75, 0, 0.75],
    [5, 0, 5, 0],
    // a bill saved before the round-off was kept apart shows it all as discount
    [0.75, undefined, 0.75, 0],
  ])('discount %d with round-off %s shows %d and %d', (discountAmount, roundOffAmount, discount, roundOff) => {
    expect(
      billReductions({ discountAmount: rupees(discountAmount), roundOffAmount: rupees(roundOffAmount ?? 0) }),
    ).toEqual({
      discount: rupees(discount),
      roundOff: rupees(roundOff),
    });
  });

  it('says a voided sale is voided, not saved', () => {
    render(
      <PharmacyBillView
        detail={detailOf({ billStatus: 'cancelled', paymentStatus: 'refunded' })}
        onNewSale={() => undefined}
        newSaleLabel="Close Preview"
      />,
    );
    const view = screen.getByRole('dialog', { name: 'Pharmacy bill' });
    expect(within(view).getByText('Sale voided')).toBeTruthy();
    expect(within(view).queryByText('Sale saved successfully')).toBeNull();
    cleanup();
    render(<PharmacyBillView detail={detailOf({})} onNewSale={() => undefined} />);
    expect(screen.getByText('Sale saved successfully')).toBeTruthy();
  });
});
