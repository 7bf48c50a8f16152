import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, renderHook } from '@testing-library/react';
import type { Invoice } from '../../lib/commands/billing';
import { rupees } from '../../lib/money';
import { PAYMENT_ABOVE_BALANCE, PAYMENT_NOT_VALID, paymentToSend, takesPayment } from './invoicePayment';

const invokeCommand = vi.fn();
vi.mock('../../lib/invoke', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../lib/invoke')>()),
  invokeCommand: (name: string, args: Record<string, unknown>) => invokeCommand(name, args),
}));

const { useInvoicePayment } = await import('./useInvoicePayment');

const bill = (net: number, paid: number, paymentStatus: Invoice['paymentStatus'] = 'pending'): Invoice => ({
  id: 'inv-1',
  invoiceNumber: 'INV-000001',
  patientId: null,
  patientName: null,
  patientLegalName: null,
  sourceType: 'LAB',
  sourceId: null,
  invoiceDate: '2026-03-04T10:00:00.000Z',
  grossAmount: rupees(net),
  discountAmount: rupees(0),
  taxAmount: rupees(0),
  netAmount: rupees(net),
  amountPaid: rupees(paid),
  paymentStatus,
});

afterEach(() => {
  cleanup();
  invokeCommand.mockReset();
});

describe('a payment on a patient bill', () => {
  it.each([
    // typed, net, paid: what is sent, or the refusal and the amount field set back
    ['500', 500, 0, { ok: true, amount: 500 }],
    ['500.004', 500, 0, { ok: true, amount: 500 }],
    // Sent to the paisa: 500.005 would go as 500.01, which the balance does not allow.
    ['500.005', 500, 0, { ok: false, error: PAYMENT_ABOVE_BALANCE, amountText: '500.00' }],
    ['200.006', 500, 299.994, { ok: true, amount: 200.01 }],
    ['500.01', 500, 0, { ok: false, error: PAYMENT_ABOVE_BALANCE, amountText: '500.00' }],
    ['650', 500, 0, { ok: false, error: PAYMENT_ABOVE_BALANCE, amountText: '500.00' }],
    ['401', 1001, 600, { ok: true, amount: 401 }],
    ['401.01', 1001, 600, { ok: false, error: PAYMENT_ABOVE_BALANCE, amountText: '401.00' }],
    ['1', 500, 500, { ok: false, error: PAYMENT_ABOVE_BALANCE, amountText: '0.00' }],
    ['', 500, 0, { ok: false, error: PAYMENT_NOT_VALID }],
    ['0', 500, 0, { ok: false, error: PAYMENT_NOT_VALID }],
    ['0.004', 500, 0, { ok: false, error: PAYMENT_NOT_VALID }],
    ['-5', 500, 0, { ok: false, error: PAYMENT_NOT_VALID }],
    ['1e3', 500, 0, { ok: false, error: PAYMENT_NOT_VALID }],
  ])('%s against net %s, paid %s', (typed, net, paid, expected) => {
    expect(paymentToSend(typed, undefined, bill(net, paid))).toEqual(expected);
  });

  it('the shortfall answer sends the amount it was asked about, checked the same way', () => {
    expect(paymentToSend('300', rupees(300), bill(500, 0))).toEqual({ ok: true, amount: 300 });
    expect(paymentToSend('300', rupees(600), bill(500, 0))).toMatchObject({ ok: false, error: PAYMENT_ABOVE_BALANCE });
  });

  it('a paid or void bill takes none; a pending or partial one does', () => {
    expect((['pending', 'partial', 'paid', 'void'] as const).filter((s) => takesPayment({ paymentStatus: s }))).toEqual(
      ['pending', 'partial'],
    );
  });
});

describe('useInvoicePayment', () => {
  const render = (invoice: Invoice | null) => {
    const onError = vi.fn();
    const onPaid = vi.fn();
    const hook = renderHook(({ shown }) => useInvoicePayment(shown, { onError, onPaid }), {
      initialProps: { shown: invoice },
    });
    return { ...hook, onError, onPaid };
  };

  it('refuses a payment above the balance before sending it, and sets the field back to the balance', async () => {
    const { result, onError, onPaid } = render(bill(500, 200, 'partial'));
    act(() => result.current.setAmount('350'));
    await act(() => result.current.pay(null));
    expect(invokeCommand).not.toHaveBeenCalled();
    expect(onError).toHaveBeenCalledWith(PAYMENT_ABOVE_BALANCE);
    expect(onPaid).not.toHaveBeenCalled();
    expect(result.current.amount).toBe('300.00');
  });

  it('sends an amount within half a paisa of the balance to the paisa, then clears the field and reloads', async () => {
    invokeCommand.mockResolvedValue(null);
    const { result, onError, onPaid } = render(bill(500, 200, 'partial'));
    act(() => result.current.setAmount('300.004'));
    act(() => result.current.form.onReferenceChange(' UPI-77 '));
    await act(() => result.current.pay(null));
    expect(invokeCommand.mock.calls).toEqual([
      [
        'settle_invoice_payment',
        { invoiceId: 'inv-1', amount: 300, paymentMode: 'Cash', referenceNumber: 'UPI-77', shortfallAction: null },
      ],
    ]);
    expect(onError).toHaveBeenCalledWith(null);
    expect(onPaid).toHaveBeenCalledTimes(1);
    expect(result.current.form).toMatchObject({ amount: '', reference: '', submitting: false });
  });

  it('offers no payment on a settled bill, nor while no bill is shown', () => {
    expect(render(bill(500, 500, 'paid')).result.current.offered).toBe(false);
    expect(render(bill(500, 0, 'void')).result.current.offered).toBe(false);
    expect(render(null).result.current.offered).toBe(false);
    expect(render(bill(500, 100, 'partial')).result.current).toMatchObject({
      offered: true,
      form: { outstandingAmount: 400 },
    });
  });

  it("a failure is shown and keeps what was typed; another bill's payment starts at Cash", async () => {
    invokeCommand.mockRejectedValue('Payment of 300.00 would exceed the outstanding balance of 50.00');
    const { result, onError, onPaid } = render(bill(500, 200, 'partial'));
    act(() => result.current.setAmount('300'));
    act(() => result.current.form.onModeChange('019f05ad-c2f5-7263-9148-2296f3ce2c91'));
    await act(() => result.current.pay(null));
    expect(onError).toHaveBeenLastCalledWith('Payment of 300.00 would exceed the outstanding balance of 50.00');
    expect(onPaid).not.toHaveBeenCalled();
    expect(result.current.form).toMatchObject({ amount: '300', submitting: false });
    expect(invokeCommand.mock.calls[0][1]).toMatchObject({ paymentMode: 'UPI' });
    act(() => result.current.startAnother());
    expect(result.current.form.modeId).toBe('019f05ad-c2f4-7c3b-b37e-005655c479e2');
  });
});
