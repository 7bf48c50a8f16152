// Money on the screens. Amounts travel as numbers of rupees; sums, differences and comparisons
// are made on whole paise (or, where a form must show the very figure the backend will store,
// whole millionths as the backend reckons), so that no total carries floating-point noise, with
// the tolerances the backend uses.

/** One paisa, and half of one: the smallest amounts a bill shows and rounds to. */
export const PAISA = 0.01;
export const HALF_PAISA = 0.005;
/** Patient billing counts two amounts as equal within half a paisa. */
export const BILLING_TOLERANCE = HALF_PAISA;
/** Pharmacy bills and purchase payment states count two amounts as equal within 0.009. */
export const PHARMACY_TOLERANCE = 0.009;
/** A supplier payment, or a supplier credit applied, may go a paisa beyond what it settles. */
export const SETTLE_TOLERANCE = PAISA;

/** Money in whole paise, so sums and the cash rounding lose nothing to floating point. */
export function toPaise(amount: number): number {
  return Math.round(amount * 100);
}

export function fromPaise(paise: number): number {
  return paise / 100;
}

const MICROS_PER_RUPEE = 1_000_000;

/** Whole millionths of a rupee, the unit the backend reckons bills in. */
export function toMicros(amount: number): number {
  return Math.round(amount * MICROS_PER_RUPEE);
}

export function fromMicros(micros: number): number {
  return micros / MICROS_PER_RUPEE;
}

/** The amounts added up to the paisa. */
export function sumPaise(amounts: Iterable<number>): number {
  let paise = 0;
  for (const amount of amounts) paise += toPaise(amount);
  return fromPaise(paise);
}

/** The amounts added up to the millionth, as the backend adds a bill's lines. */
export function sumMicros(amounts: Iterable<number>): number {
  let micros = 0;
  for (const amount of amounts) micros += toMicros(amount);
  return fromMicros(micros);
}

/**
 * The payment state of a bill from what was received on it, as the backend decides it: nothing
 * (within the tolerance) is "pending", short of the total by more than the tolerance is
 * "partial", anything else is "paid".
 */
export function paymentStatus(
  paid: number,
  total: number,
  tolerance: number = PHARMACY_TOLERANCE,
): 'pending' | 'partial' | 'paid' {
  const [p, t, tol] = [toMicros(paid), toMicros(total), toMicros(tolerance)];
  if (p <= tol) return 'pending';
  if (p + tol < t) return 'partial';
  return 'paid';
}
