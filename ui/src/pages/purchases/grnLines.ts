// The goods-receipt form's lines: products chosen for them, batches recognised, the invoice
// totals, the checks before saving and what the save sends. Every entered value is held as the
// typed text; quantities and prices are per pack (the backend stores base units).
import type {
  ExistingBatchMatch,
  ProductForGrn,
  PurchaseItemInput,
  SavePurchaseArgs,
} from '../../lib/commands/procurement';
import { formatDate } from '../../lib/format';
import {
  add,
  exceeds,
  inputText,
  isNegative,
  moneyOrNull,
  moneyOrZero,
  percentOf,
  roundToPaise,
  sub,
  sumPaise,
  times,
  valueText,
  type Money,
} from '../../lib/money';

export interface GrnLine {
  key: string;
  productId: string;
  productName: string;
  unitsPerPack: number;
  search: string;
  results: ProductForGrn[];
  open: boolean;
  /**
   * The batch is a picker of the product's known batches, also while a key that chooses the
   * product (and the batches it reads) is still waiting: its keys wait for them as any list's.
   */
  batchPicker: boolean;
  batchNumber: string;
  /** The expiry of the existing batch the batch number matched ("YYYY-MM-DD"), else null. */
  matchedExpiry: string | null;
  expiryDate: string;
  manufactureDate: string;
  quantity: string;
  freeQuantity: string;
  purchasePrice: string;
  mrp: string;
  salePrice: string;
  /** The user typed the sale price; until then it follows the MRP. */
  salePriceTyped: boolean;
  gstPercent: string;
  supplierDiscountPercent: string;
}

export function emptyLine(key: string): GrnLine {
  return {
    key,
    productId: '',
    productName: '',
    unitsPerPack: 1,
    search: '',
    results: [],
    open: false,
    batchPicker: false,
    batchNumber: '',
    matchedExpiry: null,
    expiryDate: '',
    manufactureDate: '',
    quantity: '',
    freeQuantity: '0',
    purchasePrice: '',
    mrp: '',
    salePrice: '',
    salePriceTyped: false,
    gstPercent: '',
    supplierDiscountPercent: '0',
  };
}

const priceText = (value: Money | null | undefined) => (value === null || value === undefined ? '' : valueText(value));
const gstText = (value: number | null | undefined) => (value === null || value === undefined ? '' : String(value));

/** The line with the product chosen: its pack size and the prices of its last receipt. */
export function withProduct(line: GrnLine, p: ProductForGrn): GrnLine {
  return {
    ...line,
    productId: p.id,
    productName: p.name,
    unitsPerPack: Math.max(1, p.unitsPerPack || 1),
    search: '',
    results: [],
    open: false,
    batchPicker: true,
    purchasePrice: priceText(p.latestPurchasePrice),
    mrp: priceText(p.latestMrp),
    salePrice: priceText(p.latestSalePrice ?? p.latestMrp),
    salePriceTyped: false,
    gstPercent: gstText(p.latestGstPercent ?? p.gstPercent),
  };
}

/** The figures a product chosen for a line fills in from its last receipt. */
const FILLED_BY_PRODUCT = ['purchasePrice', 'mrp', 'salePrice', 'gstPercent'] as const;

/**
 * The product chosen for the line by a key that waited for its answer, made when the key was
 * pressed on `since`: the figures typed into the line since stay as typed (a PTR of 25 typed
 * while the search answered is the receipt's, not the product's last one).
 */
export function withProductSince(line: GrnLine, p: ProductForGrn, since: GrnLine): GrnLine {
  const chosen = withProduct(line, p);
  for (const field of FILLED_BY_PRODUCT) {
    if (line[field] !== since[field]) chosen[field] = line[field];
  }
  if (line.salePrice !== since.salePrice) chosen.salePriceTyped = line.salePriceTyped;
  return chosen;
}

/** The line with its MRP as typed: a sale price the user has not typed follows it, key by key. */
export function withMrp(line: GrnLine, mrp: string): GrnLine {
  return { ...line, mrp, salePrice: line.salePriceTyped ? line.salePrice : mrp };
}

/** The line with its sale price as typed: the user's own from now on, unless cleared (blank is "= MRP"). */
export function withSalePrice(line: GrnLine, salePrice: string): GrnLine {
  return { ...line, salePrice, salePriceTyped: salePrice.trim() !== '' };
}

/**
 * What the line's typed sale price is flagged for before saving: above the MRP (the save refuses
 * it) or below the purchase price (a loss on every unit, most often a mistyped price).
 */
export function salePriceFlag(line: GrnLine): string | null {
  const sale = moneyOrNull(line.salePrice);
  if (sale === null) return null;
  const mrp = moneyOrNull(line.mrp);
  if (mrp !== null && exceeds(sale, mrp)) return 'Sale price is above the MRP.';
  const cost = moneyOrNull(line.purchasePrice);
  if (cost !== null && exceeds(cost, sale)) return 'Sale price is below the purchase price.';
  return null;
}

/** "×" on a chosen product: back to searching for it by its name. */
export function withoutProduct(line: GrnLine): GrnLine {
  return {
    ...line,
    productId: '',
    search: line.productName,
    productName: '',
    results: [],
    open: false,
    batchPicker: false,
    gstPercent: '',
    matchedExpiry: null,
  };
}

/** A typed decimal (a quantity, a percentage), 0 when it is not a number. */
export function decimal(text: string): number {
  const n = Number(text.trim() === '' ? NaN : text);
  return Number.isFinite(n) ? n : 0;
}

/** The whole part of a typed number, NaN when it is not one. */
export function wholePart(text: string): number {
  const n = Number(text.trim() === '' ? NaN : text);
  return Number.isFinite(n) ? Math.trunc(n) : NaN;
}

/** A line's figures to the paisa, as a tax invoice states them. */
export interface GrnLineMoney {
  /** Purchase price times quantity. */
  gross: Money;
  discount: Money;
  gst: Money;
}

/**
 * One line's gross (PTR × quantity), supplier discount (its percent of the gross) and GST (its
 * percent of what is left), each to the paisa: 1 × 89.30 at 12 % is 89.30 + 10.72 = 100.02.
 */
export function lineMoney(line: GrnLine): GrnLineMoney {
  const gross = roundToPaise(times(moneyOrZero(line.purchasePrice), decimal(line.quantity)));
  const discount = roundToPaise(percentOf(gross, decimal(line.supplierDiscountPercent)));
  const gst = roundToPaise(percentOf(sub(gross, discount), decimal(line.gstPercent)));
  return { gross, discount, gst };
}

export function lineTotal(line: GrnLine): Money {
  return lineMoney(line).gross;
}

export interface GrnTotals {
  gross: Money;
  discount: Money;
  gst: Money;
  net: Money;
}

/** Gross, supplier discount and GST over the lines, in whole paise; free quantities do not enter them. */
export function grnTotals(lines: readonly GrnLine[]): GrnTotals {
  const money = lines.map(lineMoney);
  const gross = sumPaise(money.map((m) => m.gross));
  const discount = sumPaise(money.map((m) => m.discount));
  const gst = sumPaise(money.map((m) => m.gst));
  return { gross, discount, gst, net: add(sub(gross, discount), gst) };
}

const batchKey = (text: string) => text.trim().toLowerCase();

/** The product's existing batch with this number (letter case ignored). */
export function findBatch(batchNumber: string, batches: readonly ExistingBatchMatch[]): ExistingBatchMatch | null {
  const key = batchKey(batchNumber);
  if (!key) return null;
  return batches.find((b) => batchKey(b.batchNumber) === key) ?? null;
}

/**
 * The line after its batch number or its product's batches changed: a known batch fixes the
 * expiry and the pack prices (its per-unit prices times the pack size, two decimals) and gives
 * a sale price the user has not typed its own (else its MRP); an unknown one frees them and
 * keeps what was filled.
 */
export function matchBatch(line: GrnLine, batches: readonly ExistingBatchMatch[]): GrnLine {
  const match = line.productId ? findBatch(line.batchNumber, batches) : null;
  if (!match) return line.matchedExpiry === null ? line : { ...line, matchedExpiry: null };
  const pack = Math.max(1, line.unitsPerPack);
  const expiry = match.expiryDate.slice(0, 10);
  const mrp = inputText(times(match.mrp, pack));
  return {
    ...line,
    matchedExpiry: expiry,
    expiryDate: expiry,
    purchasePrice: inputText(times(match.purchasePrice, pack)),
    mrp,
    salePrice: batchSalePrice(line, match, mrp),
  };
}

function batchSalePrice(line: GrnLine, match: ExistingBatchMatch, mrp: string): string {
  if (line.salePriceTyped) return line.salePrice;
  return match.salePrice === null ? mrp : inputText(times(match.salePrice, Math.max(1, line.unitsPerPack)));
}

export interface DuplicateNote {
  /** 1-based numbers of the other lines with the same product and batch. */
  others: number[];
  /** Those lines carry more than one distinct expiry date. */
  conflict: boolean;
}

/** Per line (by key), its duplicate group when it shares product and batch with another line. */
export function duplicateNotes(lines: readonly GrnLine[]): Map<string, DuplicateNote> {
  const groups = new Map<string, number[]>();
  lines.forEach((line, index) => {
    if (!line.productId || !batchKey(line.batchNumber)) return;
    const key = `${line.productId}\u0000${batchKey(line.batchNumber)}`;
    const group = groups.get(key) ?? [];
    group.push(index);
    groups.set(key, group);
  });
  const out = new Map<string, DuplicateNote>();
  for (const group of groups.values()) {
    if (group.length < 2) continue;
    const expiries = new Set(group.map((i) => lines[i].expiryDate).filter((e) => e !== ''));
    for (const i of group) {
      out.set(lines[i].key, {
        others: group.filter((j) => j !== i).map((j) => j + 1),
        conflict: expiries.size > 1,
      });
    }
  }
  return out;
}

export function duplicateText(note: DuplicateNote): string {
  const lines = note.others.join(', ');
  return note.conflict
    ? `Same batch as line ${lines} on this GRN, but a different expiry date.`
    : `Same batch as line ${lines} on this GRN.`;
}

export interface GrnHeader {
  supplierId: string;
  invoiceNumber: string;
  invoiceDate: string;
  receivedDate: string;
  notes: string;
}

/** The first failing check of "Save GRN", or null when the GRN may be sent. */
export function checkGrn(header: GrnHeader, lines: readonly GrnLine[]): string | null {
  if (header.invoiceNumber.trim() === '') return 'Invoice number is required.';
  if (header.invoiceDate === '') return 'Invoice date is required.';
  if (lines.length === 0) return 'Add at least one item.';
  const duplicates = duplicateNotes(lines);
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    const n = i + 1;
    if (!line.productId) return `Row ${n}: select a product.`;
    if (line.batchNumber.trim() === '') return `Row ${n}: batch number is required.`;
    if (line.expiryDate === '') return `Row ${n}: expiry date is required.`;
    const quantity = wholePart(line.quantity);
    if (!(quantity > 0)) return `Row ${n}: quantity must be > 0.`;
    // A negative free quantity would lower the new batch's stock.
    if (wholePart(line.freeQuantity) < 0) return `Row ${n}: free quantity cannot be negative.`;
    if (line.salePrice.trim() !== '' && exceeds(moneyOrZero(line.salePrice), moneyOrZero(line.mrp))) {
      return `Row ${n}: sale price cannot exceed MRP.`;
    }
    if (isNegative(moneyOrZero(line.purchasePrice))) return `Row ${n}: purchase price cannot be negative.`;
    const dup = duplicates.get(line.key);
    if (dup?.conflict) {
      return `Row ${n}: same batch as row ${dup.others.join(', ')} but a different expiry date. Correct the expiry before saving.`;
    }
    if (line.matchedExpiry !== null && line.expiryDate !== line.matchedExpiry) {
      return `Row ${n}: batch ${line.batchNumber.trim()} already exists with expiry ${formatDate(line.matchedExpiry)}. Correct the expiry, or use a different batch number if the earlier entry was wrong.`;
    }
  }
  return null;
}

function lineInput(line: GrnLine): PurchaseItemInput {
  const free = wholePart(line.freeQuantity);
  return {
    productId: line.productId,
    batchNumber: line.batchNumber.trim(),
    expiryDate: line.expiryDate,
    manufactureDate: line.manufactureDate === '' ? null : line.manufactureDate,
    quantity: wholePart(line.quantity),
    freeQuantity: Number.isNaN(free) ? 0 : free,
    purchasePrice: moneyOrZero(line.purchasePrice),
    mrp: moneyOrZero(line.mrp),
    salePrice: line.salePrice.trim() === '' ? null : moneyOrZero(line.salePrice),
    gstPercent: decimal(line.gstPercent),
    supplierDiscountPercentage: decimal(line.supplierDiscountPercent),
  };
}

/** What "Save GRN" sends. */
export function saveArgs(
  header: GrnHeader,
  lines: readonly GrnLine[],
  identity: { organizationId: string; facilityId: string; userId: string },
): SavePurchaseArgs {
  const totals = grnTotals(lines);
  return {
    supplierId: header.supplierId === '' ? null : header.supplierId,
    invoiceNumber: header.invoiceNumber.trim(),
    invoiceDate: header.invoiceDate,
    receivedDate: header.receivedDate === '' ? null : header.receivedDate,
    notes: header.notes.trim() === '' ? null : header.notes.trim(),
    totalAmount: totals.net,
    discount: totals.discount,
    taxAmount: totals.gst,
    items: lines.map(lineInput),
    organizationId: identity.organizationId,
    facilityId: identity.facilityId,
    createdBy: identity.userId,
  };
}

/**
 * The supplier picker's options: "No supplier" first while none is chosen (it is searched like
 * the names, so typing a supplier's name puts that supplier first), then the suppliers whose
 * name holds the search.
 */
export function supplierOptions<T extends { id: string; name: string }>(
  suppliers: readonly T[],
  search: string,
  chosenId: string,
): { id: string; name: string }[] {
  const q = search.trim().toLowerCase();
  const matching = suppliers.filter((s) => s.name.toLowerCase().includes(q)).map((s) => ({ id: s.id, name: s.name }));
  return chosenId === '' && 'no supplier'.includes(q) ? [{ id: '', name: 'No supplier' }, ...matching] : matching;
}
