// How the sales history shows a bill and what a customer return sends.
import type { BadgeVariant } from '../../components/Badge';
import type { SaleItemDetail, SaleReturnItemInput, SaleSummary } from '../../lib/commands/pharmacySales';
import { localIsoDate, parseDateValue } from '../../lib/dates';
import {
  PHARMACY_TOLERANCE,
  ZERO,
  exceeds,
  returnMoney,
  sub,
  type Money,
  type ReturnBill,
  type ReturnEntry,
} from '../../lib/money';

/** The default range: the first of this month to today, both of the local calendar. */
export function defaultHistoryRange(now: Date = new Date()): { startDate: string; endDate: string } {
  const today = localIsoDate(now);
  return { startDate: `${today.slice(0, 7)}-01`, endDate: today };
}

/**
 * What a bill still owes after its returns: its net, less the goods its returns took back, less
 * what stays paid.
 */
export function owedAfterReturns(s: Pick<SaleSummary, 'netAmount' | 'returnedAmount' | 'amountPaid'>): Money {
  return sub(sub(s.netAmount, s.returnedAmount), s.amountPaid);
}

/**
 * A part-paid bill whose returns leave nothing owing (within the pharmacy's tolerance) counts as
 * paid: a bill short by 0.90 is still part-paid.
 */
export function shownPaymentStatus(
  s: Pick<SaleSummary, 'paymentStatus' | 'netAmount' | 'returnedAmount' | 'amountPaid'>,
): string {
  if (s.paymentStatus === 'partial' && !exceeds(owedAfterReturns(s), PHARMACY_TOLERANCE)) return 'paid';
  return s.paymentStatus;
}

export function paymentBadge(s: Pick<SaleSummary, 'paymentStatus' | 'netAmount' | 'returnedAmount' | 'amountPaid'>): {
  text: string;
  variant: BadgeVariant;
} {
  const shown = shownPaymentStatus(s);
  const text = shown === 'partial' ? 'payment partial' : shown;
  const variant: BadgeVariant =
    shown === 'paid' ? 'success' : shown === 'partial' ? 'warning' : shown === 'pending' ? 'neutral' : 'info';
  return { text, variant };
}

export function billBadgeVariant(billStatus: string): BadgeVariant {
  if (billStatus === 'completed') return 'success';
  if (billStatus === 'cancelled') return 'danger';
  return 'neutral';
}

export function returnBadge(
  s: Pick<SaleSummary, 'returnedQuantity' | 'soldQuantity'>,
): { text: string; variant: BadgeVariant } | null {
  if (s.returnedQuantity <= 0) return null;
  if (s.returnedQuantity >= s.soldQuantity) return { text: 'fully returned', variant: 'neutral' };
  return { text: 'return partial', variant: 'warning' };
}

function typedQuantity(text: string | undefined): number {
  const n = Number(text ?? '');
  return text !== undefined && text.trim() !== '' && Number.isFinite(n) ? n : 0;
}

// What a return is worth and hands back is reckoned by `returnMoney` of the money module, the
// store's own rule (support::return_money), so the refund previewed is the refund made.

/** The typed return quantities as entries of the bill's lines (those above 0). */
function typedEntries(items: readonly SaleItemDetail[], quantities: Record<string, string>): ReturnEntry[] {
  const out: ReturnEntry[] = [];
  items.forEach((item, line) => {
    const units = typedQuantity(quantities[item.saleItemId]);
    if (units > 0) out.push({ line, units });
  });
  return out;
}

/** The money the return being typed hands back, as the store will reckon it. */
export function approxRefund(
  sale: ReturnBill,
  items: readonly SaleItemDetail[],
  quantities: Record<string, string>,
): Money {
  const entries = typedEntries(items, quantities);
  if (!entries.length) return ZERO;
  return returnMoney(sale, items, entries).refund;
}

/** The lines a return sends: those with a quantity above 0, at the price and rate they were sold. */
export function returnItems(
  items: readonly SaleItemDetail[],
  quantities: Record<string, string>,
): SaleReturnItemInput[] {
  return typedEntries(items, quantities).map(({ line, units }) => ({
    saleItemId: items[line].saleItemId,
    quantity: units,
    unitPrice: items[line].unitPrice,
    gstPercent: items[line].gstPercent,
  }));
}

/** The bill to keep selected after a load: the same one when listed, else the first, else none. */
export function pickSelection(list: readonly Pick<SaleSummary, 'saleId'>[], current: string): string {
  return list.some((s) => s.saleId === current) ? current : (list[0]?.saleId ?? '');
}

type ListPlace = Pick<SaleSummary, 'billDate' | 'billNumber'>;

/** Whether bill `a` is listed after bill `b` (the list runs newest first, day by day). */
export function comesAfter(a: ListPlace, b: ListPlace): boolean {
  const key = (s: ListPlace): [string, string, string] => [s.billDate.slice(0, 10), s.billDate, s.billNumber];
  const [ka, kb] = [key(a), key(b)];
  for (let i = 0; i < 3; i++) if (ka[i] !== kb[i]) return ka[i] < kb[i];
  return false;
}

/**
 * Whether a bill's day lies within a range of "YYYY-MM-DD" days (an absent bound is open). The
 * day of an instant is its local calendar day, the day the sales list places the bill on.
 */
export function inDateRange(billDate: string, start: string | null, end: string | null): boolean {
  const placed = parseDateValue(billDate);
  const day = placed ? localIsoDate(placed) : billDate.slice(0, 10);
  return (!start || day >= start) && (!end || day <= end);
}
