// How the sales history shows a bill and what a customer return sends.
import type { BadgeVariant } from '../../components/Badge';
import type { SaleItemDetail, SaleReturnItemInput, SaleSummary } from '../../lib/commands/pharmacySales';
import { localIsoDate, parseDateValue } from '../../lib/dates';
import { PHARMACY_TOLERANCE, fromMicros, paymentStatus, toMicros } from '../../lib/money';

/** The default range: the first of this month to today, both of the local calendar. */
export function defaultHistoryRange(now: Date = new Date()): { startDate: string; endDate: string } {
  const today = localIsoDate(now);
  return { startDate: `${today.slice(0, 7)}-01`, endDate: today };
}

/**
 * What a bill still owes after its returns: its net, less the goods its returns took back, less
 * what stays paid.
 */
export function owedAfterReturns(s: Pick<SaleSummary, 'netAmount' | 'returnedAmount' | 'amountPaid'>): number {
  return fromMicros(toMicros(s.netAmount) - toMicros(s.returnedAmount) - toMicros(s.amountPaid));
}

/**
 * A part-paid bill whose returns leave nothing owing (within the pharmacy's tolerance) counts as
 * paid: a bill short by 0.90 is still part-paid.
 */
export function shownPaymentStatus(
  s: Pick<SaleSummary, 'paymentStatus' | 'netAmount' | 'returnedAmount' | 'amountPaid'>,
): string {
  if (s.paymentStatus === 'partial' && owedAfterReturns(s) <= PHARMACY_TOLERANCE) return 'paid';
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

// ---- What a return is worth and hands back ----
//
// The store reckons a return by the same rule with the same operations
// (support::return_money in src/support/sale_return_money.h), so the refund previewed is the
// refund made:
// - units are worth their share of the line's total scaled to the bill's net amount (after its
//   discount, cash rounding and shortfall), to the paisa; a line returned in parts is worth, over
//   all its returns, what it is worth whole;
// - the return that brings back the bill's last units also takes the paise the lines' shares
//   round away, so a bill returned whole is worth its net and ends at nothing owed or paid;
// - units returned at a price below the one they were sold at are worth no more than that price
//   with the line's GST;
// - money goes back only for what was paid beyond what the goods kept are worth; on a bill not
//   fully paid the rest lowers what is owed.

export interface ReturnBill {
  netAmount: number;
  /** Paid now, after earlier returns. */
  amountPaid: number;
  /** Value of the goods taken back by earlier returns. */
  returnedAmount: number;
}

export interface ReturnBillLine {
  quantity: number;
  lineTotal: number;
  qtyReturned: number;
  /** As sold. */
  unitPrice: number;
  gstPercent: number;
}

/** Units of the bill line at index `line` of the bill's lines, at the price taken back. */
export interface ReturnEntry {
  line: number;
  units: number;
  unitPrice: number;
}

export interface ReturnMoney {
  /** Per entry, in rupees to the paisa. */
  values: number[];
  /** The goods taken back. */
  value: number;
  /** Money handed back. */
  refund: number;
  paidAfter: number;
  status: 'pending' | 'partial' | 'paid' | 'refunded';
}

const MICROS_PER_PAISA = 10_000;

function chargedFor(line: ReturnBillLine, units: number, worth: number, linesTotal: number): number {
  if (units <= 0 || line.quantity <= 0 || linesTotal <= 0) return 0;
  const share = (((toMicros(line.lineTotal) * worth) / linesTotal) * units) / line.quantity;
  return Math.round(share / MICROS_PER_PAISA) * MICROS_PER_PAISA;
}

/** Units at a price before GST with the GST on it, in millionths, as a sale line is reckoned. */
function atPrice(units: number, unitPrice: number, gstPercent: number): number {
  const gross = Math.round(units * unitPrice * 100);
  const gst = Math.round(((units * unitPrice * gstPercent) / 100) * 100);
  return (gross + gst) * MICROS_PER_PAISA;
}

/** What a return of these entries is worth, hands back and leaves paid (entries taken as valid). */
export function returnMoney(
  bill: ReturnBill,
  lines: readonly ReturnBillLine[],
  entries: readonly ReturnEntry[],
): ReturnMoney {
  const linesTotal = lines.reduce((sum, l) => sum + toMicros(l.lineTotal), 0);
  const net = toMicros(bill.netAmount);
  const paid = toMicros(bill.amountPaid);
  const returned = toMicros(bill.returnedAmount);
  const worth = Math.max(Math.min(net, linesTotal), 0);
  const back = lines.map((l) => l.qtyReturned);
  const values: number[] = [];
  let reduced = false;
  for (const e of entries) {
    const line = lines[e.line];
    const before = back[e.line];
    const after = before + e.units;
    back[e.line] = after;
    let v = chargedFor(line, after, worth, linesTotal) - chargedFor(line, before, worth, linesTotal);
    if (toMicros(e.unitPrice) < toMicros(line.unitPrice)) {
      reduced = true;
      v = Math.min(v, atPrice(after, e.unitPrice, line.gstPercent) - atPrice(before, e.unitPrice, line.gstPercent));
    }
    values.push(Math.max(v, 0));
  }
  const whole = entries.length > 0 && !reduced && lines.every((l, i) => back[i] >= l.quantity);
  if (whole) {
    const shares = lines.reduce((sum, l) => sum + chargedFor(l, l.quantity, worth, linesTotal), 0);
    values[values.length - 1] = Math.max(values[values.length - 1] + worth - shares, 0);
  }
  const value = values.reduce((a, b) => a + b, 0);
  const kept = Math.max(net - returned - value, 0);
  const paidAfter = Math.max(Math.min(paid, kept), 0);
  const tolerance = toMicros(PHARMACY_TOLERANCE);
  const status =
    paidAfter <= tolerance
      ? kept <= tolerance
        ? 'refunded'
        : 'pending'
      : paymentStatus(fromMicros(paidAfter), bill.netAmount);
  return {
    values: values.map(fromMicros),
    value: fromMicros(value),
    refund: fromMicros(Math.max(paid - paidAfter, 0)),
    paidAfter: fromMicros(paidAfter),
    status,
  };
}

/** The typed return quantities as entries of the bill's lines (those above 0). */
function typedEntries(items: readonly SaleItemDetail[], quantities: Record<string, string>): ReturnEntry[] {
  const out: ReturnEntry[] = [];
  items.forEach((item, line) => {
    const units = typedQuantity(quantities[item.saleItemId]);
    if (units > 0) out.push({ line, units, unitPrice: item.unitPrice });
  });
  return out;
}

/** The money the return being typed hands back, as the store will reckon it. */
export function approxRefund(
  sale: ReturnBill,
  items: readonly SaleItemDetail[],
  quantities: Record<string, string>,
): number {
  const entries = typedEntries(items, quantities);
  if (!entries.length) return 0;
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
