// Money on the screens: the one place that adds, subtracts, compares, rounds, parses and writes
// an amount.
//
// An amount is a `Money`, an opaque type: at run time it is the JSON number of rupees the
// backend answers and takes (the wire does not change), but the compiler knows it only as
// `Money`, so `a.netAmount - a.amountPaid`, `price * quantity`, `total.toFixed(2)`, `due > 0`
// or `paid > due` outside this module do not type-check. The command modules
// (`lib/commands/*.ts`) type every money field of their arguments and answers as `Money`, and a
// screen reckons through the functions below. That is how "no arithmetic on amounts outside the
// money module" is held; `money.rules.test.ts` also fails the tests when `toFixed(` appears on
// an amount outside this file, or a screen reckons paise by hand (`* 100`, `Math.round(`,
// arithmetic on a paise count or on a figure taken out of a `Money`).
//
// Inside, sums, differences and comparisons are made on whole millionths of a rupee (what the
// backend reckons in), so no total carries floating-point noise; what a screen computes to show
// and send (a line's tax, a bill's total) is rounded to whole paise here, so what is sent is
// exactly what is shown.

declare const brand: unique symbol;
/**
 * An amount of rupees. Opaque: reckon with it only through this module. Typed as a symbol as
 * well, which the compiler lets no `<`, `>`, `<=` or `>=` touch (an object type it would let two
 * amounts compare as plain numbers): `compare`, `exceeds` and the like below compare them.
 */
export type Money = symbol & { readonly [brand]: 'Money' };

const MICROS_PER_RUPEE = 1_000_000;
const MICROS_PER_PAISA = 10_000;

const wrap = (rupees: number): Money => rupees as unknown as Money;
const unwrap = (amount: Money): number => amount as unknown as number;

/** Whole millionths of a rupee, the unit the backend reckons bills in. */
export function toMicros(amount: Money | number): number {
  const n = unwrap(amount as Money);
  // `+ 0` keeps a negative zero out of the figures.
  return Number.isFinite(n) ? Math.round(n * MICROS_PER_RUPEE) + 0 : 0;
}

export function fromMicros(micros: number): Money {
  return wrap(micros / MICROS_PER_RUPEE);
}

/** Money in whole paise, so sums and the cash rounding lose nothing to floating point. */
export function toPaise(amount: Money | number): number {
  return Math.round(toMicros(amount) / MICROS_PER_PAISA) + 0;
}

export function fromPaise(paise: number): Money {
  return wrap(Math.round(paise) / 100);
}

/** A plain rupee figure (a constant, a test's value) as an amount, to the millionth. */
export function rupees(value: number): Money {
  return fromMicros(toMicros(value));
}

/**
 * The plain number of rupees, for what only draws or sorts it (a chart's bar, a sort key).
 * Never reckon money with it.
 */
export function toRupees(amount: Money): number {
  return fromMicrosNumber(toMicros(amount));
}

function fromMicrosNumber(micros: number): number {
  return micros / MICROS_PER_RUPEE;
}

export const ZERO: Money = wrap(0);
/** One paisa, and half of one: the smallest amounts a bill shows and rounds to. */
export const PAISA: Money = fromPaise(1);
export const HALF_PAISA: Money = fromMicros(5_000);
/** Patient billing counts two amounts as equal within half a paisa. */
export const BILLING_TOLERANCE: Money = HALF_PAISA;
/** Pharmacy bills and purchase payment states count two amounts as equal within 0.009. */
export const PHARMACY_TOLERANCE: Money = fromMicros(9_000);
/** A supplier payment, or a supplier credit applied, may go a paisa beyond what it settles. */
export const SETTLE_TOLERANCE: Money = PAISA;

// ---- Arithmetic ----

export function add(...amounts: Money[]): Money {
  return sum(amounts);
}

export function sub(a: Money, b: Money): Money {
  return fromMicros(toMicros(a) - toMicros(b));
}

export function negate(a: Money): Money {
  return fromMicros(-toMicros(a));
}

/** The amounts added up to the millionth, as the backend adds a bill's lines. */
export function sum(amounts: Iterable<Money>): Money {
  let micros = 0;
  for (const amount of amounts) micros += toMicros(amount);
  return fromMicros(micros);
}

/** The amounts added up to the millionth (the older name of `sum`). */
export const sumMicros = sum;

/** The amounts, each to the paisa, added up. */
export function sumPaise(amounts: Iterable<Money>): Money {
  let paise = 0;
  for (const amount of amounts) paise += toPaise(amount);
  return fromPaise(paise);
}

/** An amount times a quantity (units, packs; may be fractional), to the millionth. */
export function times(amount: Money, quantity: number): Money {
  if (!Number.isFinite(quantity)) return ZERO;
  return fromMicros(Math.round(toMicros(amount) * quantity));
}

/** `percent` % of the amount, to the millionth (round it to paise where a bill shows it). */
export function percentOf(amount: Money, percent: number): Money {
  if (!Number.isFinite(percent)) return ZERO;
  return fromMicros(Math.round((toMicros(amount) * percent) / 100));
}

/** The amount divided by a count or a factor (a per-unit price from a pack price), to the millionth. */
export function divide(amount: Money, divisor: number): Money {
  if (!Number.isFinite(divisor) || divisor === 0) return ZERO;
  return fromMicros(Math.round(toMicros(amount) / divisor));
}

/** a ÷ b as a plain number (a share, a percentage's base); 0 when b is zero. */
export function ratio(a: Money, b: Money): number {
  const bottom = toMicros(b);
  return bottom === 0 ? 0 : toMicros(a) / bottom;
}

/** The amount to the nearest paisa (half a paisa away from zero's side up, as Math.round does). */
export function roundToPaise(amount: Money): Money {
  return fromPaise(toPaise(amount));
}

/** Down to the whole rupee, as cash is taken. */
export function floorToRupee(amount: Money): Money {
  return fromPaise(Math.floor(toPaise(amount) / 100) * 100);
}

export function max(a: Money, b: Money): Money {
  return toMicros(a) >= toMicros(b) ? a : b;
}

export function min(a: Money, b: Money): Money {
  return toMicros(a) <= toMicros(b) ? a : b;
}

/** The amount, or zero when it is below zero. */
export function atLeastZero(amount: Money): Money {
  return toMicros(amount) < 0 ? ZERO : amount;
}

// ---- Comparisons ----

/** -1, 0 or 1 as a is below, equal to or above b (to the millionth). */
export function compare(a: Money, b: Money): -1 | 0 | 1 {
  const d = toMicros(a) - toMicros(b);
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

/** a is more than b by more than the tolerance (a payment beyond a balance). */
export function exceeds(a: Money, b: Money, tolerance: Money = ZERO): boolean {
  return toMicros(a) > toMicros(b) + toMicros(tolerance);
}

/** a is less than b by more than the tolerance (a balance still open). */
export function fallsShort(a: Money, b: Money, tolerance: Money = ZERO): boolean {
  return toMicros(a) < toMicros(b) - toMicros(tolerance);
}

/** a and b differ by no more than the tolerance. */
export function equalWithin(a: Money, b: Money, tolerance: Money = ZERO): boolean {
  return Math.abs(toMicros(a) - toMicros(b)) <= toMicros(tolerance);
}

/** More than the tolerance above zero (something is due, something was paid). */
export function isPositive(amount: Money, tolerance: Money = ZERO): boolean {
  return toMicros(amount) > toMicros(tolerance);
}

/** Below zero by more than the tolerance. */
export function isNegative(amount: Money, tolerance: Money = ZERO): boolean {
  return toMicros(amount) < -toMicros(tolerance);
}

/** Zero within the tolerance. */
export function isZero(amount: Money, tolerance: Money = ZERO): boolean {
  return Math.abs(toMicros(amount)) <= toMicros(tolerance);
}

// ---- Typed fields ----

export type MoneyParse = { ok: true; value: Money } | { ok: false; reason: 'empty' | 'not a number' };

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)$/;

/**
 * A typed amount ("100.02", " 12 ", ".5"): the value to the millionth, or why it is none. Only
 * plain decimals count: "1e3", "0x10", "1,000" and "Infinity" are not amounts.
 */
export function parseMoney(text: string | null | undefined): MoneyParse {
  const trimmed = (text ?? '').trim();
  if (trimmed === '') return { ok: false, reason: 'empty' };
  if (!DECIMAL.test(trimmed)) return { ok: false, reason: 'not a number' };
  return { ok: true, value: rupees(Number(trimmed)) };
}

/** A typed amount, or null when the field is empty or not a number. */
export function moneyOrNull(text: string | null | undefined): Money | null {
  const parsed = parseMoney(text);
  return parsed.ok ? parsed.value : null;
}

/** A typed amount to the paisa (what a form sends), or null when it is empty or not a number. */
export function paiseOrNull(text: string | null | undefined): Money | null {
  const parsed = parseMoney(text);
  return parsed.ok ? roundToPaise(parsed.value) : null;
}

/** A typed amount, zero when the field is empty or not a number. */
export function moneyOrZero(text: string | null | undefined): Money {
  return moneyOrNull(text) ?? ZERO;
}

/**
 * The amount to the paisa as a field's text: "100.02", "-5.50", "0.00". Written from whole paise,
 * so 1.005 gives "1.01" where `toFixed` would give "1.00".
 */
export function inputText(amount: Money): string {
  const paise = toPaise(amount);
  const sign = paise < 0 ? '-' : '';
  const abs = Math.abs(paise);
  return `${sign}${Math.floor(abs / 100)}.${String(abs % 100).padStart(2, '0')}`;
}

/** A stored figure as a field's text, as it stands ("89.3", "0.125"), for a form that edits it. */
export function valueText(amount: Money): string {
  return String(toRupees(amount));
}

/** Whether a typed field holds this amount (to the millionth); an unreadable field does not. */
export function sameAmount(text: string, amount: Money): boolean {
  const typed = moneyOrNull(text);
  return typed !== null && compare(typed, amount) === 0;
}

/** A share as a percentage with one decimal: 0.1234 gives "12.3%". */
export function percentText(share: number): string {
  const tenths = Math.round(share * 1000) + 0;
  const sign = tenths < 0 ? '-' : '';
  const abs = Math.abs(tenths);
  return `${sign}${Math.floor(abs / 10)}.${abs % 10}%`;
}

/** Like `inputText`, but an empty field for zero or less (a form that offers what is due). */
export function inputTextIfPositive(amount: Money): string {
  return toPaise(amount) > 0 ? inputText(amount) : '';
}

/**
 * The payment state of a bill from what was received on it, as the backend decides it: nothing
 * (within the tolerance) is "pending", short of the total by more than the tolerance is
 * "partial", anything else is "paid".
 */
export function paymentStatus(
  paid: Money,
  total: Money,
  tolerance: Money = PHARMACY_TOLERANCE,
): 'pending' | 'partial' | 'paid' {
  const [p, t, tol] = [toMicros(paid), toMicros(total), toMicros(tolerance)];
  if (p <= tol) return 'pending';
  if (p + tol < t) return 'partial';
  return 'paid';
}

// ---- Sale lines and returns ----
//
// Reckoned with the very operations of the backend (support::sale_line_money and
// support::return_money), so that what the point of sale shows and the sales history previews is
// what the backend stores; `moneyCases.test.ts` runs both sides on one table of cases.

/** The price before GST of a price that includes it, to the millionth (MRP ÷ (1 + GST/100)). */
export function priceBeforeTax(inclusive: Money, gstPercent: number): Money {
  return fromMicros(Math.round((toMicros(inclusive) * 100) / (100 + gstPercent)));
}

/** Whether a unit at this price with its GST reaches or passes the MRP (an MRP of 0 caps nothing). */
export function reachesMrp(unitPrice: Money, gstPercent: number, mrp: Money | null | undefined): boolean {
  if (mrp === null || mrp === undefined || !(unwrap(mrp) > 0) || !(gstPercent > -100)) return false;
  return (
    toMicros(unitPrice) >= toMicros(priceBeforeTax(mrp, gstPercent)) ||
    toMicros((unwrap(unitPrice) * (100 + gstPercent)) / 100) > toMicros(mrp)
  );
}

/** A total that includes GST, split as a tax invoice states it: taxable value and the GST rest. */
export function taxInclusiveSplit(totalPaise: number, gstPercent: number): { grossPaise: number; gstPaise: number } {
  const grossPaise = Math.round((totalPaise * 100) / (100 + gstPercent));
  return { grossPaise, gstPaise: totalPaise - grossPaise };
}

/** Quantity × MRP, to the paisa: the total of a line sold at its MRP. */
export function linePaiseAtMrp(quantity: number, mrp: Money): number {
  return Math.round(quantity * unwrap(mrp) * 100);
}

/** A line at a price before GST: its price and its GST, each to the paisa, and the two added. */
export function linePaiseAtPrice(
  quantity: number,
  unitPrice: Money,
  gstPercent: number,
): { grossPaise: number; gstPaise: number; totalPaise: number } {
  const price = unwrap(unitPrice);
  const grossPaise = Math.round(quantity * price * 100);
  const gstPaise = Math.round(((quantity * price * gstPercent) / 100) * 100);
  return { grossPaise, gstPaise, totalPaise: grossPaise + gstPaise };
}

export interface ReturnBill {
  netAmount: Money;
  /** Paid now, after earlier returns. */
  amountPaid: Money;
  /** Value of the goods taken back by earlier returns. */
  returnedAmount: Money;
}

export interface ReturnBillLine {
  quantity: number;
  lineTotal: Money;
  qtyReturned: number;
}

/** Units of the bill line at index `line` of the bill's lines, worth what they were sold at. */
export interface ReturnEntry {
  line: number;
  units: number;
}

export interface ReturnMoney {
  /** Per entry, to the paisa. */
  values: Money[];
  /** The goods taken back. */
  value: Money;
  /** Money handed back. */
  refund: Money;
  paidAfter: Money;
  status: 'pending' | 'partial' | 'paid' | 'refunded';
}

function chargedFor(line: ReturnBillLine, units: number, worth: number, linesTotal: number): number {
  if (units <= 0 || line.quantity <= 0 || linesTotal <= 0) return 0;
  const share = (((toMicros(line.lineTotal) * worth) / linesTotal) * units) / line.quantity;
  return Math.round(share / MICROS_PER_PAISA) * MICROS_PER_PAISA;
}

/**
 * What a return of these entries is worth, hands back and leaves paid (entries taken as valid):
 * - units are worth their share of the line's total scaled to the bill's net amount (after its
 *   discount, cash rounding and shortfall), to the paisa; a line returned in parts is worth, over
 *   all its returns, what it is worth whole;
 * - the return that brings back the bill's last units also takes the paise the lines' shares
 *   round away, so a bill returned whole is worth its net and ends at nothing owed or paid;
 * - money goes back only for what was paid beyond what the goods kept are worth; on a bill not
 *   fully paid the rest lowers what is owed.
 */
export function returnMoney(
  bill: ReturnBill,
  lines: readonly ReturnBillLine[],
  entries: readonly ReturnEntry[],
): ReturnMoney {
  const linesTotal = lines.reduce((total, l) => total + toMicros(l.lineTotal), 0);
  const net = toMicros(bill.netAmount);
  const paid = toMicros(bill.amountPaid);
  const returned = toMicros(bill.returnedAmount);
  const worth = Math.max(Math.min(net, linesTotal), 0);
  const back = lines.map((l) => l.qtyReturned);
  const values: number[] = [];
  for (const e of entries) {
    const line = lines[e.line];
    const before = back[e.line];
    const after = before + e.units;
    back[e.line] = after;
    const v = chargedFor(line, after, worth, linesTotal) - chargedFor(line, before, worth, linesTotal);
    values.push(Math.max(v, 0));
  }
  const whole = entries.length > 0 && lines.every((l, i) => back[i] >= l.quantity);
  if (whole) {
    const shares = lines.reduce((total, l) => total + chargedFor(l, l.quantity, worth, linesTotal), 0);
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
