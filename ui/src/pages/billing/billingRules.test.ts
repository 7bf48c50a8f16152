import { describe, expect, it } from 'vitest';
import {
  balanceDue,
  shownBalance,
  draftItemsToLines,
  emptyLineItem,
  lineItemsGross,
  netAmount,
  outstandingTotal,
  toItemInputs,
} from './lineItems';
import { paymentCheck } from './invoicePayment';
import { DEFAULT_PAYMENT_MODE, PAYMENT_MODES, paymentModeName } from './paymentModes';
import type { Invoice } from '../../lib/commands/billing';
import { form25cFileName } from '../form25c/form25cFile';
import { rupees } from '../../lib/money';

const inv = (netAmount: number, amountPaid: number, paymentStatus: Invoice['paymentStatus']) =>
  ({ netAmount: rupees(netAmount), amountPaid: rupees(amountPaid), paymentStatus }) as Invoice;

describe('bill lines and money', () => {
  it('adds fifty lines without drift and reads bad numbers as 0', () => {
    const lines = Array.from({ length: 50 }, (_, i) => ({
      key: `l${i}`,
      description: 'x',
      quantity: '1',
      unitPrice: '33.33',
    }));
    expect(lineItemsGross(lines)).toBe(1666.5);
    expect(
      lineItemsGross([
        { key: 'a', description: 'a', quantity: '3', unitPrice: '0.1' },
        { key: 'b', description: 'b', quantity: 'x', unitPrice: '5' },
      ]),
    ).toBe(0.3);
    expect(netAmount(rupees(600), rupees(700), rupees(0))).toBe(0);
    expect(netAmount(rupees(600), rupees(100), rupees(18))).toBe(518);
  });
  it('outstanding ignores void bills and bills paid beyond their net', () => {
    expect(
      outstandingTotal([
        inv(500, 200, 'partial'),
        inv(300, 0, 'void'),
        inv(100, 150, 'paid'),
        inv(0.3, 0.1, 'partial'),
      ]),
    ).toBe(300.2);
    expect(balanceDue(inv(100, 150, 'paid'))).toBe(0);
  });
  it('shows a void bill with nothing left to pay, and any other as net less paid', () => {
    expect(shownBalance(inv(150, 0, 'void'))).toBe(0);
    expect(shownBalance(inv(150, 100, 'partial'))).toBe(50);
    expect(shownBalance(inv(0.3, 0.1, 'partial'))).toBe(0.2);
  });
  it('maps lines for the commands and drafts back to text', () => {
    expect(toItemInputs([{ key: 'l1', description: ' Consult ', quantity: '2', unitPrice: 'abc' }])).toEqual([
      { description: 'Consult', quantity: 2, unitPrice: 0 },
    ]);
    const key = expect.any(String);
    expect(draftItemsToLines([])).toEqual([{ key, description: '', quantity: '1', unitPrice: '0' }]);
    expect(draftItemsToLines([{ description: 'A', quantity: 1.5, unitPrice: rupees(400) }])).toEqual([
      { key, description: 'A', quantity: '1.5', unitPrice: '400' },
    ]);
    // Every line has a name of its own, by which a waiting key finds it.
    const keys = [...draftItemsToLines([]), ...draftItemsToLines([]), emptyLineItem()].map((l) => l.key);
    expect(new Set(keys).size).toBe(3);
  });
  it('checks a payment against the balance within half a paisa', () => {
    expect(paymentCheck('500.004', rupees(500))).toMatchObject({ over: false, short: false });
    expect(paymentCheck('650', rupees(500))).toMatchObject({ over: true, short: false });
    expect(paymentCheck('300', rupees(500))).toMatchObject({ over: false, short: true });
    expect(paymentCheck('300', undefined)).toMatchObject({ over: false, short: false });
  });
  it('names payment modes', () => {
    expect(PAYMENT_MODES.map((m) => m.name)).toEqual([
      'Cash',
      'Card',
      'UPI',
      'Credit',
      'Insurance',
      'Package',
      'Deposit',
    ]);
    expect(DEFAULT_PAYMENT_MODE.name).toBe('Cash');
    expect(paymentModeName('019f05ad-c2f5-7263-9148-2296f3ce2c91')).toBe('UPI');
    expect(paymentModeName('other')).toBe('other');
  });
  it('names the Form 25C export', () => {
    expect(form25cFileName('', '')).toBe('form25c_all.csv');
    expect(form25cFileName('', '2026-03-31')).toBe('form25c_start_to_2026-03-31.csv');
    expect(form25cFileName('2026-03-01', '2026-03-31')).toBe('form25c_2026-03-01_to_2026-03-31.csv');
  });
});
