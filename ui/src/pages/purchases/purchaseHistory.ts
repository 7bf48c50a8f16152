// Rules of the purchase-history screen: the list's filter and figures, the payment form's and
// the return panel's checks and sums.
import type { BadgeVariant } from '../../components/Badge';
import type { PurchaseSummary, ReturnableItem } from '../../lib/commands/procurement';
import { localIsoDate } from '../../lib/dates';
import { formatInr } from '../../lib/format';
import {
  HALF_PAISA,
  PAISA,
  SETTLE_TOLERANCE,
  ZERO,
  add,
  exceeds,
  isPositive,
  paiseOrNull,
  percentOf,
  sumPaise,
  times,
  type Money,
} from '../../lib/money';

export type StatusFilter = 'all' | 'pending' | 'partial' | 'paid';

export const STATUS_FILTERS: { value: StatusFilter; label: string }[] = [
  { value: 'all', label: 'All' },
  { value: 'pending', label: 'Pending' },
  { value: 'partial', label: 'Partial' },
  { value: 'paid', label: 'Paid' },
];

/** The rows the chip keeps; a voided GRN goes by its payment status. */
export function filterByStatus(rows: readonly PurchaseSummary[], status: StatusFilter): PurchaseSummary[] {
  return status === 'all' ? rows.slice() : rows.filter((r) => r.paymentStatus === status);
}

export interface ListFigures {
  count: number;
  net: Money;
  due: Money;
}

/** The header's figures: every shown row counts; net and due leave voided GRNs out. */
export function listFigures(rows: readonly PurchaseSummary[]): ListFigures {
  const live = rows.filter((r) => !r.isVoid);
  return {
    count: rows.length,
    net: sumPaise(live.map((r) => r.totalAmount)),
    due: sumPaise(live.map((r) => r.balanceDue)),
  };
}

/** "3 GRNs · ₹1,200.00", with "· ₹40.00 due" kept apart for its colour. */
export function listSubtitle(f: ListFigures): { main: string; due: string | null } {
  return {
    main: `${f.count} GRN${f.count === 1 ? '' : 's'} · ${formatInr(f.net)}`,
    due: isPositive(f.due, PAISA) ? `· ${formatInr(f.due)} due` : null,
  };
}

export function statusBadge(row: Pick<PurchaseSummary, 'isVoid' | 'paymentStatus'>): {
  text: string;
  variant: BadgeVariant;
} {
  if (row.isVoid) return { text: 'voided', variant: 'danger' };
  if (row.paymentStatus === 'paid') return { text: 'paid', variant: 'success' };
  if (row.paymentStatus === 'partial') return { text: 'partial', variant: 'warning' };
  return { text: row.paymentStatus, variant: 'neutral' };
}

/** The local calendar date 30 days before today, the list's default start. */
export function thirtyDaysAgo(now: Date = new Date()): string {
  return localIsoDate(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 30));
}

/** The payment form's check before it sends: null when the payment may go. */
export function checkPayment(modeId: string, amountText: string, balance: Money): string | null {
  if (modeId === '') return 'Select a payment mode.';
  const amount = paiseOrNull(amountText);
  if (amount === null || !isPositive(amount)) return 'Enter a valid amount.';
  if (exceeds(amount, balance, SETTLE_TOLERANCE)) return `Amount exceeds balance of ${formatInr(balance)}.`;
  return null;
}

/**
 * How many units of a batch can still go back: what it holds now, and never more than the GRN
 * received less what earlier returns took (the stock already reflects those returns, so they
 * are not taken off it a second time).
 */
export function returnableUnits(item: ReturnableItem): number {
  return Math.max(0, Math.min(item.quantity, item.purchasedQuantity - item.qtyReturned));
}

/** A stepper value clamped to 0 … limit; a value that is not a number counts as 0. */
export function clampUnits(value: number, limit: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(Math.max(0, Math.trunc(value)), limit);
}

export interface ReturnSummary {
  count: number;
  gross: Money;
  gst: Money;
  credit: Money;
}

/** One batch's credit for `units`: paid units at the net unit cost with GST; free units earn none. */
export function lineCredit(item: ReturnableItem, units: number): { gross: Money; gst: Money } {
  const credited = Math.min(units, Math.max(0, item.creditableQuantity));
  const gross = times(item.unitCost, credited);
  return { gross, gst: percentOf(gross, item.gstPercent) };
}

export function returnSummary(
  items: readonly ReturnableItem[],
  chosen: Readonly<Record<string, number>>,
): ReturnSummary {
  let count = 0;
  let gross = ZERO;
  let gst = ZERO;
  for (const item of items) {
    const units = chosen[item.purchaseItemId] ?? 0;
    if (units <= 0) continue;
    count += 1;
    const c = lineCredit(item, units);
    gross = add(gross, c.gross);
    gst = add(gst, c.gst);
  }
  return { count, gross, gst, credit: add(gross, gst) };
}

/** The credit application's check on the screen. */
export function checkCreditAmount(amountText: string, creditValue: Money): string | null {
  const amount = paiseOrNull(amountText);
  if (amount === null || !isPositive(amount)) return 'Enter a valid amount.';
  if (exceeds(amount, creditValue, HALF_PAISA)) return `Cannot exceed credit value of ${formatInr(creditValue)}.`;
  return null;
}
