import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import type { Invoice, InvoiceDetail } from '../../lib/commands/billing';
import { rupees } from '../../lib/money';

// Each invoice's detail waits until the test answers it, so answers can arrive out of order.
const details = new Map<string, (detail: InvoiceDetail) => void>();
let invoices: Invoice[] = [];

vi.mock('../../lib/invoke', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../lib/invoke')>()),
  invokeCommand: (name: string, args: Record<string, unknown> = {}) => {
    if (name === 'get_invoice_detail') return new Promise((resolve) => details.set(args.invoiceId as string, resolve));
    if (name === 'list_invoices') return Promise.resolve(invoices);
    if (name === 'list_billing_drafts' || name === 'list_patients') return Promise.resolve([]);
    return Promise.reject(`Command ${name} not found`);
  },
}));

const { BillingPage } = await import('./BillingPage');

const invoice = (id: string, net: number, paid: number): Invoice => ({
  id,
  invoiceNumber: `INV-${id}`,
  patientId: null,
  patientName: null,
  patientLegalName: null,
  sourceType: 'OP',
  sourceId: null,
  // Today's bills are listed open.
  invoiceDate: new Date().toISOString(),
  grossAmount: rupees(net),
  discountAmount: rupees(0),
  taxAmount: rupees(0),
  netAmount: rupees(net),
  amountPaid: rupees(paid),
  paymentStatus: paid > 0 ? 'partial' : 'pending',
});

const detailOf = (i: Invoice): InvoiceDetail => ({
  invoice: i,
  items: [
    {
      id: `${i.id}-1`,
      invoiceId: i.id,
      description: `Service of ${i.id}`,
      quantity: 1,
      unitPrice: i.netAmount,
      amount: i.netAmount,
    },
  ],
  payments: [],
});

afterEach(() => {
  cleanup();
  details.clear();
});

describe('BillingPage', () => {
  it('shows the invoice opened last when the one opened before answers after it', async () => {
    const a = invoice('A', 500, 0);
    const b = invoice('B', 800, 500);
    invoices = [a, b];
    render(
      <MemoryRouter>
        <BillingPage />
      </MemoryRouter>,
    );
    fireEvent.click(await screen.findByRole('button', { name: /INV-A/ }));
    fireEvent.click(screen.getByRole('button', { name: /INV-B/ }));
    expect([...details.keys()]).toEqual(['A', 'B']);

    await act(async () => details.get('B')!(detailOf(b)));
    await act(async () => details.get('A')!(detailOf(a)));

    expect(screen.getByText('Service of B × 1')).toBeTruthy();
    expect(screen.queryByText('Service of A × 1')).toBeNull();
    expect(document.querySelector('.payment-panel__number')?.textContent).toBe('INV-B');
    expect((document.querySelector('#payment-amount') as HTMLInputElement).value).toBe('300.00');
    expect(screen.getByText('Balance due: 300.00')).toBeTruthy();
  });
});
