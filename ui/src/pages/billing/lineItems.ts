// Editable bill lines and the page's money rules, kept apart from the components so they can
// be tested without a DOM.
import type { Invoice, InvoiceItemInput } from '../../lib/commands/billing';
import type { DraftLineItem } from '../../lib/commands/billingDrafts';
import { BILLING_TOLERANCE, fromMicros, toMicros } from '../../lib/money';

/** One line as typed: every field text, so inputs keep what the cashier types. */
export interface EditableLine {
  description: string;
  quantity: string;
  unitPrice: string;
}

export const emptyLineItem = (): EditableLine => ({ description: '', quantity: '1', unitPrice: '0' });

export const LINE_ITEM_FIELD_ORDER = ['description', 'unitPrice', 'quantity'] as const;

/** A typed number, 0 when the text does not read as one. */
export function numberOrZero(text: string): number {
  const n = Number(text);
  return text.trim() !== '' && Number.isFinite(n) ? n : 0;
}

// Sums are made in whole millionths of a rupee, as the backend makes them, so the amount a
// form shows is the amount the bill will carry.

export function lineItemsGross(lines: readonly EditableLine[]): number {
  let gross = 0;
  for (const l of lines) gross += toMicros(numberOrZero(l.quantity) * numberOrZero(l.unitPrice));
  return fromMicros(gross);
}

/** max(0, gross − discount + tax). */
export function netAmount(gross: number, discount: number, tax: number): number {
  return fromMicros(Math.max(0, toMicros(gross) - toMicros(discount) + toMicros(tax)));
}

/** What is still due on a bill: max(0, net − paid). */
export function balanceDue(invoice: Pick<Invoice, 'netAmount' | 'amountPaid'>): number {
  return fromMicros(Math.max(0, toMicros(invoice.netAmount) - toMicros(invoice.amountPaid)));
}

/**
 * The balance a bill shows and prints: net − paid as it stands (negative when paid beyond its
 * net), and nothing for a void bill, whose payments went back with the void.
 */
export function shownBalance(invoice: Pick<Invoice, 'netAmount' | 'amountPaid' | 'paymentStatus'>): number {
  if (invoice.paymentStatus === 'void') return 0;
  return fromMicros(toMicros(invoice.netAmount) - toMicros(invoice.amountPaid));
}

/** Outstanding over the listed bills: void bills and bills paid beyond their net count 0. */
export function outstandingTotal(invoices: readonly Invoice[]): number {
  let total = 0;
  for (const i of invoices) {
    if (i.paymentStatus === 'void') continue;
    total += toMicros(balanceDue(i));
  }
  return fromMicros(total);
}

/** Lines as the commands take them: description trimmed, numbers read (non-numbers 0). */
export function toItemInputs(lines: readonly EditableLine[]): InvoiceItemInput[] {
  return lines.map((l) => ({
    description: l.description.trim(),
    quantity: numberOrZero(l.quantity),
    unitPrice: numberOrZero(l.unitPrice),
  }));
}

/** The lines of a saved draft as editable text; a draft without lines gives one empty line. */
export function draftItemsToLines(items: readonly DraftLineItem[]): EditableLine[] {
  if (items.length === 0) return [emptyLineItem()];
  return items.map((i) => ({
    description: i.description,
    quantity: String(i.quantity),
    unitPrice: String(i.unitPrice),
  }));
}

/** A draft's amount on its card: max(0, Σ quantity × unit price − discount + tax). */
export function draftAmount(items: readonly DraftLineItem[], discount: number, tax: number): number {
  let gross = 0;
  for (const i of items) gross += toMicros(i.quantity * i.unitPrice);
  return netAmount(fromMicros(gross), discount, tax);
}

/** "Short" and "over" of a payment against the balance, within half a paisa. */
export function paymentCheck(amountText: string, outstanding: number | undefined) {
  const amount = Number(amountText);
  const given = outstanding !== undefined && amountText.trim() !== '' && Number.isFinite(amount);
  return {
    amount,
    over: given && amount > (outstanding as number) + BILLING_TOLERANCE,
    short: given && amount > 0 && amount < (outstanding as number) - BILLING_TOLERANCE,
  };
}
