// The rules of a payment on a patient bill, the same on every screen that takes one (reception
// billing; the lab, X-ray and USG payments): which bill still takes a payment, and what is
// refused before anything is sent, with which text. The backend checks again inside its
// transaction; these keep a refused payment from being sent at all.
import type { Invoice } from '../../lib/commands/billing';
import {
  BILLING_TOLERANCE,
  exceeds,
  fallsShort,
  inputText,
  isPositive,
  moneyOrNull,
  parseMoney,
  roundToPaise,
  type Money,
} from '../../lib/money';
import { balanceDue } from './lineItems';

export const PAYMENT_NOT_VALID = 'Enter a valid payment amount.';
export const PAYMENT_ABOVE_BALANCE = 'Payment cannot exceed the balance due.';

/** A bill takes payments until it is paid or void. */
export function takesPayment(invoice: Pick<Invoice, 'paymentStatus'>): boolean {
  return invoice.paymentStatus !== 'paid' && invoice.paymentStatus !== 'void';
}

/**
 * The amount as typed against the balance, as the form shows it while the cashier types: "over"
 * (above the balance by more than half a paisa: refused) and "short" (below it by more: the
 * shortfall question).
 */
export function paymentCheck(amountText: string, outstanding: Money | undefined) {
  const parsed = parseMoney(amountText);
  const amount = parsed.ok ? parsed.value : null;
  const given = outstanding !== undefined && amount !== null;
  return {
    amount,
    over: given && exceeds(amount, outstanding, BILLING_TOLERANCE),
    short: given && isPositive(amount) && fallsShort(amount, outstanding, BILLING_TOLERANCE),
  };
}

export type PaymentToSend =
  | { ok: true; amount: Money }
  /** `amountText`: what the amount field is set back to (the balance), when it changes. */
  | { ok: false; error: string; amountText?: string };

/**
 * The amount to send for the typed text, or for the amount the shortfall question was asked
 * about (`given`): to the paisa, above zero, and not above the balance due by more than half a
 * paisa. An amount above the balance is refused and the field is set back to the balance.
 */
export function paymentToSend(
  amountText: string,
  given: Money | undefined,
  invoice: Pick<Invoice, 'netAmount' | 'amountPaid'>,
): PaymentToSend {
  const typed = given ?? moneyOrNull(amountText);
  const amount = typed === null ? null : roundToPaise(typed);
  if (amountText.trim() === '' || amount === null || !isPositive(amount))
    return { ok: false, error: PAYMENT_NOT_VALID };
  const due = balanceDue(invoice);
  if (exceeds(amount, due, BILLING_TOLERANCE)) {
    return { ok: false, error: PAYMENT_ABOVE_BALANCE, amountText: inputText(due) };
  }
  return { ok: true, amount };
}
