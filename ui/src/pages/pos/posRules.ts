// The point of sale's rules: cart lines filled from batches first-expiry-first-out, never charged
// above their batch's MRP, the totals of the bill panel in whole paise, and what a sale sends for
// the amount received.
import type { BatchOption, PaymentInput, SaleItemInput } from '../../lib/commands/pharmacySales';
import type { PosDraftItem } from '../../lib/commands/posDraft';
import {
  PAISA,
  PHARMACY_TOLERANCE,
  ZERO,
  add,
  atLeastZero,
  exceeds,
  floorToRupee,
  fromPaise,
  inputText,
  isNegative,
  isPositive,
  isZero,
  linePaiseAtMrp,
  linePaiseAtPrice,
  min,
  moneyOrNull,
  priceBeforeTax,
  reachesMrp,
  roundToPaise,
  rupees,
  sub,
  sumPaise,
  taxInclusiveSplit,
  toPaise,
  type Money,
} from '../../lib/money';
import { PAYMENT_MODES } from '../billing/paymentModes';

export const CASH_MODE_ID = PAYMENT_MODES[0].id;

// ---- MRP ----
//
// MRP is the most a customer may be charged for a unit, tax included. For a batch whose MRP is
// above 0, a line's price per unit with GST never exceeds it: where the price with GST would, the
// line sells at the MRP, a price that includes tax. Such a line totals quantity × MRP to the
// paisa and is split as a GST tax invoice states it: the taxable value is the total ÷
// (1 + GST/100) to the paisa and the GST is the rest (30 units totalling 104.00 at 12 % are
// 92.86 + 11.14). Its price before GST, MRP ÷ (1 + GST/100), may carry more than two decimals.
// Prices below the MRP are untouched: price and GST each to the paisa. The backend reckons a
// line with the very same operations (support::sale_line_money) and refuses a line above its
// batch's MRP by more than a paisa.

type PricedLine = Pick<PosDraftItem, 'quantity' | 'unitPrice' | 'gstPercent'> & { mrp?: Money | null };

/** The price before GST at which a unit sells exactly at its MRP, to the millionth. */
export function mrpUnitPrice(mrp: Money, gstPercent: number): Money {
  return priceBeforeTax(mrp, gstPercent);
}

/** Whether the line sells at its batch's MRP: its price with GST would reach or pass it. */
export function atMrp(line: Pick<PricedLine, 'unitPrice' | 'gstPercent' | 'mrp'>): boolean {
  return reachesMrp(line.unitPrice, line.gstPercent, line.mrp);
}

export interface LineMoney {
  /** The price of one unit before GST, as billed. */
  unitPrice: Money;
  grossPaise: number;
  gstPaise: number;
  totalPaise: number;
  atMrp: boolean;
}

/** A line's taxable value, GST and total to the paisa, capped at its batch's MRP. */
export function lineMoney(line: PricedLine): LineMoney {
  if (atMrp(line)) {
    const unitPrice = mrpUnitPrice(line.mrp as Money, line.gstPercent);
    const totalPaise = linePaiseAtMrp(line.quantity, line.mrp as Money);
    const { grossPaise, gstPaise } = taxInclusiveSplit(totalPaise, line.gstPercent);
    return { unitPrice, grossPaise, gstPaise, totalPaise, atMrp: true };
  }
  const { grossPaise, gstPaise, totalPaise } = linePaiseAtPrice(line.quantity, line.unitPrice, line.gstPercent);
  return { unitPrice: line.unitPrice, grossPaise, gstPaise, totalPaise, atMrp: false };
}

/** A line's price before tax, to the paisa. */
export function lineGrossPaise(line: PricedLine): number {
  return lineMoney(line).grossPaise;
}

/** A line's GST, to the paisa. */
export function lineGstPaise(line: PricedLine): number {
  return lineMoney(line).gstPaise;
}

/** The line total shown on a cart line: price and GST. */
export function lineTotal(line: PricedLine): Money {
  return fromPaise(lineMoney(line).totalPaise);
}

export interface BillTotals {
  grossPaise: number;
  gstPaise: number;
  discountPaise: number;
  duePaise: number;
  /** Rounded down to the rupee for cash. */
  payablePaise: number;
  roundOffPaise: number;
  /** The amount typed, or null when the field is empty or not a number. */
  received: Money | null;
  negative: boolean;
  /** More than the payable amount on a mode that gives no change. */
  over: boolean;
  /** Cash handed back when more cash was received than the bill asks for. */
  changePaise: number;
  /** Nothing received: the bill is saved owing its whole amount. */
  credit: boolean;
  shortfallPaise: number;
  discountSentPaise: number;
  netSentPaise: number;
}

export interface TotalsInput {
  cart: readonly PricedLine[];
  discountText: string;
  paymentModeId: string;
  amountText: string;
}

function readNumber(text: string): number | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  const n = Number(trimmed);
  return Number.isFinite(n) ? n : null;
}

export function billTotals({ cart, discountText, paymentModeId, amountText }: TotalsInput): BillTotals {
  const lines = cart.map(lineMoney);
  const gross = sumPaise(lines.map((money) => fromPaise(money.grossPaise)));
  const gst = sumPaise(lines.map((money) => fromPaise(money.gstPaise)));
  const typedDiscount = readNumber(discountText);
  const discount = min(
    atLeastZero(typedDiscount === null ? ZERO : roundToPaise(rupees(typedDiscount))),
    add(gross, gst),
  );
  const due = sub(add(gross, gst), discount);
  const cash = paymentModeId === CASH_MODE_ID;
  const payable = cash ? floorToRupee(due) : due;
  const roundOff = sub(due, payable);
  const received = moneyOrNull(amountText);
  const negative = received !== null && isNegative(received);
  const above = received !== null && exceeds(received, payable, PHARMACY_TOLERANCE);
  const over = above && !cash;
  const change = received !== null && above && cash ? sub(received, payable) : ZERO;
  const credit = received !== null && !negative && isZero(roundToPaise(received));
  const shortfall =
    received !== null && !negative && !above && !credit ? atLeastZero(sub(payable, roundToPaise(received))) : ZERO;
  return {
    grossPaise: toPaise(gross),
    gstPaise: toPaise(gst),
    discountPaise: toPaise(discount),
    duePaise: toPaise(due),
    payablePaise: toPaise(payable),
    roundOffPaise: toPaise(roundOff),
    received,
    negative,
    over,
    changePaise: toPaise(change),
    credit,
    shortfallPaise: toPaise(shortfall),
    discountSentPaise: toPaise(add(discount, roundOff, shortfall)),
    netSentPaise: toPaise(sub(payable, shortfall)),
  };
}

/**
 * Whether Save Sale asks before saving: the amount received falls short of the payable amount
 * by more than a paisa, and that shortfall would otherwise be given away as discount unasked.
 */
export function asksAboutShortfall(totals: Pick<BillTotals, 'shortfallPaise'>): boolean {
  return exceeds(fromPaise(totals.shortfallPaise), PAISA);
}

/** The question Save Sale asks about a short payment. */
export function shortfallQuestion(
  shortfallPaise: number,
  payablePaise: number,
  format: (n: Money) => string = inputText,
): string {
  const short = format(fromPaise(shortfallPaise));
  return `${short} short of ${format(fromPaise(payablePaise))}. Give ${short} as discount?`;
}

/** The first reason the bill cannot be saved yet, in the order the checks run, or null. */
export function saleRefusal(
  cartLength: number,
  totals: BillTotals,
  format: (n: Money) => string = inputText,
): string | null {
  if (cartLength === 0) return 'Add at least one product to the cart.';
  if (totals.received === null) return 'Enter the amount received.';
  if (totals.negative) return "Amount received can't be negative.";
  if (totals.over) return overMessage(totals.payablePaise, format);
  return null;
}

export function overMessage(payablePaise: number, format: (n: Money) => string = inputText): string {
  return `Amount received can't exceed the net amount (${format(fromPaise(payablePaise))}).`;
}

/** The bill's lines as the sale sends them: price, tax and total to the paisa, as shown. */
export function saleItems(cart: readonly PosDraftItem[]): SaleItemInput[] {
  return cart.map((line) => {
    const money = lineMoney(line);
    return {
      batchId: line.batchId,
      quantity: line.quantity,
      unitPrice: money.unitPrice,
      gstPercent: line.gstPercent,
      taxAmount: fromPaise(money.gstPaise),
      lineTotal: fromPaise(money.totalPaise),
    };
  });
}

/**
 * The payment the sale records: what was received, or only the bill's amount when cash was
 * handed over with change; none for a credit sale.
 */
export function salePayments(totals: BillTotals, paymentModeId: string, referenceText: string): PaymentInput[] {
  if (totals.received === null || totals.credit || !isPositive(totals.received)) return [];
  const amount = totals.changePaise > 0 ? fromPaise(totals.payablePaise) : totals.received;
  const reference = referenceText.trim();
  return [
    {
      paymentModeId,
      amount,
      payerName: null,
      referenceNumber: reference ? reference : null,
      settlementStatus: null,
      depositId: null,
    },
  ];
}

// ---- Cart lines ----

export interface Allocation {
  batch: BatchOption;
  units: number;
}

/**
 * Units of a product taken from its batches in first-expiry-first-out order: what is left of each
 * batch after the cart's own line of it, starting at the preferred batch when it is offered.
 */
export function allocateUnits(
  batches: readonly BatchOption[],
  cart: readonly PosDraftItem[],
  requested: number,
  preferredBatchId?: string | null,
): Allocation[] {
  // An expired batch is never chosen for a line.
  let candidates = batches.filter((b) => !b.isExpired);
  if (preferredBatchId) {
    const at = candidates.findIndex((b) => b.batchId === preferredBatchId);
    if (at > 0) candidates = candidates.slice(at);
  }
  let wanted = requested;
  const out: Allocation[] = [];
  for (const batch of candidates) {
    if (wanted <= 0) break;
    const inCart = cart.find((line) => line.batchId === batch.batchId)?.quantity ?? 0;
    const available = Math.max(0, batch.stockQty - inCart);
    const units = Math.min(available, wanted);
    if (units > 0) {
      out.push({ batch, units });
      wanted -= units;
    }
  }
  return out;
}

/** The cart after an allocation: lines of batches already in it grow, new batches are appended. */
export function applyAllocation(
  cart: readonly PosDraftItem[],
  allocation: readonly Allocation[],
  product: { productId: string; productName: string; gstPercent: number },
): PosDraftItem[] {
  const next = cart.map((line) => ({ ...line }));
  for (const { batch, units } of allocation) {
    const line = next.find((l) => l.batchId === batch.batchId);
    if (line) {
      line.quantity += units;
    } else {
      next.push({
        batchId: batch.batchId,
        productId: product.productId,
        productName: product.productName,
        batchNumber: batch.batchNumber,
        expiry: batch.expiry,
        quantity: units,
        unitPrice: batch.salePrice,
        gstPercent: product.gstPercent,
        stockQty: batch.stockQty,
        mrp: batch.mrp,
      });
    }
  }
  return next;
}

export function stockMessage(stock: number): string {
  return `Only ${stock} unit${stock === 1 ? '' : 's'} available in this batch.`;
}

/** A typed or stepped quantity: at least 1, at most the batch's stock, with the message when cut. */
export function lineQuantity(value: number | string, stockQty: number): { quantity: number; message: string | null } {
  const n = typeof value === 'number' ? value : value.trim() === '' ? 1 : Number(value);
  const wanted = Number.isFinite(n) ? n : 1;
  const message = wanted > stockQty ? stockMessage(stockQty) : null;
  return { quantity: Math.min(Math.max(wanted, 1), stockQty), message };
}

/** Moves a line to another batch; merges into the line already on that batch. */
export function moveToBatch(
  cart: readonly PosDraftItem[],
  index: number,
  batch: BatchOption,
): { cart: PosDraftItem[]; message: string | null } {
  const line = cart[index];
  const other = cart.findIndex((l, i) => i !== index && l.batchId === batch.batchId);
  if (other >= 0) {
    const sum = cart[other].quantity + line.quantity;
    const next = cart.map((l) => ({ ...l }));
    next[other].quantity = Math.min(sum, batch.stockQty);
    next.splice(index, 1);
    return {
      cart: next,
      message: sum > batch.stockQty ? `Only ${batch.stockQty} units available in this batch.` : null,
    };
  }
  const next = cart.map((l) => ({ ...l }));
  const shrink = line.quantity > batch.stockQty;
  next[index] = {
    ...line,
    batchId: batch.batchId,
    batchNumber: batch.batchNumber,
    expiry: batch.expiry,
    unitPrice: batch.salePrice,
    mrp: batch.mrp,
    stockQty: batch.stockQty,
    quantity: Math.min(line.quantity, batch.stockQty),
  };
  return { cart: next, message: shrink ? `Only ${batch.stockQty} units available in this batch.` : null };
}

// ---- Labels ----

export function compositionLabel(p: { moleculeName: string | null; compositionStrength: string | null }): string {
  const molecule = p.moleculeName?.trim() ?? '';
  const strength = p.compositionStrength?.trim() ?? '';
  if (molecule && strength && strength.toLowerCase().includes(molecule.toLowerCase())) return strength;
  return [molecule, strength].filter(Boolean).join(' ');
}

export function typeLabel(p: { itemType: string | null; manufacturerName: string | null }): string {
  const parts = [p.itemType, p.manufacturerName].filter((x): x is string => Boolean(x && x.trim()));
  return parts.length ? parts.join(' · ') : 'General';
}
