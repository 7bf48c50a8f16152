// The fixed payment modes of patient billing and the point of sale. Invoices are paid under
// the mode's name; the pharmacy stores the id's name too.

export interface PaymentMode {
  id: string;
  name: string;
}

export const PAYMENT_MODES: readonly PaymentMode[] = [
  { id: '019f05ad-c2f4-7c3b-b37e-005655c479e2', name: 'Cash' },
  { id: '019f05ad-c2f5-72a7-9299-8df564e98853', name: 'Card' },
  { id: '019f05ad-c2f5-7263-9148-2296f3ce2c91', name: 'UPI' },
  { id: '019f05ad-c2f5-72c4-b473-0fe743d5aaea', name: 'Credit' },
  { id: '019f0ac1-5bb1-7d66-815a-be5625144a96', name: 'Insurance' },
  { id: '019f0ac7-bf2f-7431-bebd-f233c5b3c024', name: 'Package' },
  { id: '019f0aff-0001-7000-b000-000000000001', name: 'Deposit' },
];

export const DEFAULT_PAYMENT_MODE = PAYMENT_MODES[0];

/** Modes whose reference the cashier is expected to note. */
export const REFERENCE_MODES: ReadonlySet<string> = new Set(['Card', 'UPI', 'Insurance']);

/** The mode's name, or the given text for an id outside the table. */
export function paymentModeName(id: string): string {
  return PAYMENT_MODES.find((m) => m.id === id)?.name ?? id;
}

export const INVOICE_STATUS_FILTERS: ReadonlyArray<{ id: string; name: string }> = [
  { id: '', name: 'All statuses' },
  { id: 'pending', name: 'Pending' },
  { id: 'partial', name: 'Partial' },
  { id: 'paid', name: 'Paid' },
  { id: 'void', name: 'Void' },
];
