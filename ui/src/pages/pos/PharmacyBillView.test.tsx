import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { SaleDetail, SaleSummary } from '../../lib/commands/pharmacySales';

const printed = vi.hoisted(() => ({ count: 0 }));
vi.mock('../../print/printDocument', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../print/printDocument')>()),
  printDocument: async () => {
    printed.count += 1;
  },
}));

const { PharmacyBillView } = await import('./PharmacyBillView');
import { billReductions } from './billView';
import { rupees } from '../../lib/money';
import { WAIT_MS } from '../../testing/wait';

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

  it.each([
    // host, bill, heading, pill
    ['the point of sale', 'completed', 'Sale saved successfully', 'Saved'],
    ['the point of sale', 'cancelled', 'Sale voided', 'Voided'],
    ['the sales history', 'completed', 'Reprint of a saved bill', 'Reprint'],
    ['the sales history', 'cancelled', 'Reprint of a voided bill', 'Voided'],
  ])('opened from %s, a %s bill is headed "%s" and prints', async (host, billStatus, heading, pill) => {
    const reprint = host === 'the sales history';
    render(
      <PharmacyBillView
        detail={detailOf({ billStatus, paymentStatus: billStatus === 'cancelled' ? 'refunded' : 'paid' })}
        onNewSale={() => undefined}
        newSaleLabel={reprint ? 'Close Preview' : undefined}
        reprint={reprint}
      />,
    );
    const card = document.querySelector('.pos-bill-screen-only') as HTMLElement;
    expect(card.querySelector('.pos-billview__saved')?.textContent).toBe(heading);
    expect(card.querySelector('.pos-billview__pill')?.textContent).toBe(pill);
    if (reprint) expect(within(card).queryByText('Sale saved successfully')).toBeNull();
    // A voided bill prints with its stamp on every sheet.
    const stamps = document.querySelectorAll('.pos-bill__stamp');
    expect(stamps.length > 0).toBe(billStatus === 'cancelled');
    stamps.forEach((stamp) => expect(stamp.textContent).toBe('VOIDED'));
    const print = within(card).getByRole('button', { name: 'Print' }) as HTMLButtonElement;
    expect(print.disabled).toBe(false);
    const before = printed.count;
    fireEvent.click(print);
    await vi.waitFor(() => expect(printed.count).toBe(before + 1), { timeout: WAIT_MS });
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
