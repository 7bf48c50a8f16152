// How the sales history shows a bill and what a customer return sends.
import type { BadgeVariant } from '../../components/Badge';
import type { SaleItemDetail, SaleReturnItemInput, SaleSummary } from '../../lib/commands/pharmacySales';
import { localIsoDate, parseDateValue } from '../../lib/dates';
import { compare, max, ratio, rupees, sub, sum, times, type Money } from '../../lib/money';

const ONE_RUPEE = rupees(1);
/** Keeps a rate's base above zero for a line sold at no price. */
const TINY = rupees(0.0001);

/** The default range: the first of this month to today, both of the local calendar. */
export function defaultHistoryRange(now: Date = new Date()): { startDate: string; endDate: string } {
  const today = localIsoDate(now);
  return { startDate: `${today.slice(0, 7)}-01`, endDate: today };
}

/** A part-paid bill whose returns leave less than one rupee owing counts as paid. */
export function shownPaymentStatus(
  s: Pick<SaleSummary, 'paymentStatus' | 'netAmount' | 'refundAmount' | 'amountPaid'>,
): string {
  if (s.paymentStatus === 'partial' && compare(sub(sub(s.netAmount, s.refundAmount), s.amountPaid), ONE_RUPEE) < 0) {
    return 'paid';
  }
  return s.paymentStatus;
}

export function paymentBadge(s: Pick<SaleSummary, 'paymentStatus' | 'netAmount' | 'refundAmount' | 'amountPaid'>): {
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

/** The refund shown while a return is typed: price and the line's own tax rate. */
export function approxRefund(items: readonly SaleItemDetail[], quantities: Record<string, string>): Money {
  return sum(
    items.map((item) => {
      const qty = typedQuantity(quantities[item.saleItemId]);
      const taxRate = ratio(item.taxAmount, max(sub(item.lineTotal, item.taxAmount), TINY));
      return times(item.unitPrice, qty * (1 + taxRate));
    }),
  );
}

/** The lines a return sends: those with a quantity above 0, with the tax rate the line was sold at. */
export function returnItems(
  items: readonly SaleItemDetail[],
  quantities: Record<string, string>,
): SaleReturnItemInput[] {
  const out: SaleReturnItemInput[] = [];
  for (const item of items) {
    const quantity = typedQuantity(quantities[item.saleItemId]);
    if (!(quantity > 0)) continue;
    out.push({
      saleItemId: item.saleItemId,
      quantity,
      unitPrice: item.unitPrice,
      gstPercent: ratio(item.taxAmount, max(times(item.unitPrice, item.quantity), TINY)) * 100,
    });
  }
  return out;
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
