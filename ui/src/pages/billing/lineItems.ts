// Editable bill lines and the page's money rules, kept apart from the components so they can
// be tested without a DOM.
import type { Invoice, InvoiceItemInput } from '../../lib/commands/billing';
import type { DraftLineItem } from '../../lib/commands/billingDrafts';
import { ZERO, atLeastZero, paiseOrNull, sub, sum, times, valueText, type Money } from '../../lib/money';

/** One line as typed: every field text, so inputs keep what the cashier types. */
export interface EditableLine {
  /**
   * The line's own name while the form lives: a key waiting for the line's suggestions acts on
   * this line, wherever lines before it are removed meanwhile.
   */
  key: string;
  description: string;
  quantity: string;
  unitPrice: string;
}

let linesMade = 0;
/** A name for a new line, never given to another line of the page. */
export const newLineKey = (): string => `line-${++linesMade}`;

export const emptyLineItem = (): EditableLine => ({
  key: newLineKey(),
  description: '',
  quantity: '1',
  unitPrice: '0',
});

export const LINE_ITEM_FIELD_ORDER = ['description', 'unitPrice', 'quantity'] as const;

/** A typed number (a quantity), 0 when the text does not read as one. */
export function numberOrZero(text: string): number {
  const n = Number(text);
  return text.trim() !== '' && Number.isFinite(n) ? n : 0;
}

/** A typed amount to the paisa, as the bill sends it; 0 when the text does not read as one. */
export function moneyOrZeroPaise(text: string): Money {
  return paiseOrNull(text) ?? ZERO;
}

// Sums are made in whole millionths of a rupee, as the backend makes them, so the amount a
// form shows is the amount the bill will carry.

export function lineItemsGross(lines: readonly EditableLine[]): Money {
  return sum(lines.map((l) => times(moneyOrZeroPaise(l.unitPrice), numberOrZero(l.quantity))));
}

/** max(0, gross − discount + tax). */
export function netAmount(gross: Money, discount: Money, tax: Money): Money {
  return atLeastZero(sum([gross, tax, sub(ZERO, discount)]));
}

/** What is still due on a bill: max(0, net − paid). */
export function balanceDue(invoice: Pick<Invoice, 'netAmount' | 'amountPaid'>): Money {
  return atLeastZero(sub(invoice.netAmount, invoice.amountPaid));
}

/**
 * The balance a bill shows and prints: net − paid as it stands (negative when paid beyond its
 * net), and nothing for a void bill, whose payments went back with the void.
 */
export function shownBalance(invoice: Pick<Invoice, 'netAmount' | 'amountPaid' | 'paymentStatus'>): Money {
  if (invoice.paymentStatus === 'void') return ZERO;
  return sub(invoice.netAmount, invoice.amountPaid);
}

/** Outstanding over the listed bills: void bills and bills paid beyond their net count 0. */
export function outstandingTotal(invoices: readonly Invoice[]): Money {
  return sum(invoices.filter((i) => i.paymentStatus !== 'void').map(balanceDue));
}

/** Lines as the commands take them: description trimmed, numbers read (non-numbers 0). */
export function toItemInputs(lines: readonly EditableLine[]): InvoiceItemInput[] {
  return lines.map((l) => ({
    description: l.description.trim(),
    quantity: numberOrZero(l.quantity),
    unitPrice: moneyOrZeroPaise(l.unitPrice),
  }));
}

/** The lines of a saved draft as editable text; a draft without lines gives one empty line. */
export function draftItemsToLines(items: readonly DraftLineItem[]): EditableLine[] {
  if (items.length === 0) return [emptyLineItem()];
  return items.map((i) => ({
    key: newLineKey(),
    description: i.description,
    quantity: String(i.quantity),
    unitPrice: valueText(i.unitPrice),
  }));
}

/** A draft's amount on its card: max(0, Σ quantity × unit price − discount + tax). */
export function draftAmount(items: readonly DraftLineItem[], discount: Money, tax: Money): Money {
  return netAmount(sum(items.map((i) => times(i.unitPrice, i.quantity))), discount, tax);
}
