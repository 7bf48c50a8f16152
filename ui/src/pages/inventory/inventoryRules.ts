// Rules of the inventory screen: status and expiry labels, location labels, the checks of the
// product and batch saves and what changed in a batch edit.
import type { BadgeVariant } from '../../components/Badge';
import type {
  InventoryBatchRow,
  InventoryProductRow,
  InventoryStatus,
  StorageLocationRow,
} from '../../lib/commands/inventory';
import { equalWithin, inputText, isNegative, moneyOrNull, rupees, type Money } from '../../lib/money';

const COUNT_FORMAT = new Intl.NumberFormat('en-IN');

/** A sale price typed back as shown (to the paisa) is no change. */
const PRICE_SLACK = rupees(0.001);

/** The most units a batch may be counted at, as the backend holds it (store/batches.h). */
export const MAX_BATCH_UNITS = 1_000_000_000;

export const STATUS_FILTERS: { value: InventoryStatus; label: string }[] = [
  { value: 'all', label: 'All' },
  { value: 'in_stock', label: 'In Stock' },
  { value: 'low', label: 'Low' },
  { value: 'out', label: 'Out' },
  { value: 'expiring', label: 'Expiring' },
  { value: 'dead_stock', label: 'Dead Stock' },
  { value: 'slow_moving', label: 'Low Sales' },
];

type StockFigures = Pick<
  InventoryProductRow,
  'currentStock' | 'isLowStock' | 'expiringBatchCount' | 'expiredBatchCount' | 'expiredStock'
>;

export function productStatus(p: StockFigures): {
  label: string;
  variant: BadgeVariant;
} {
  if (p.currentStock <= 0) return { label: 'Out', variant: 'danger' };
  // "Expired" only when nothing held can still be sold; expired units beside sellable ones are
  // named by `expiredNote` instead, so a product that still sells does not read as gone.
  if (p.expiredStock >= p.currentStock) return { label: 'Expired', variant: 'danger' };
  if (p.isLowStock) return { label: 'Low', variant: 'warning' };
  // (The expiring count holds the expired batches too; those are the note's.)
  if (p.expiringBatchCount > p.expiredBatchCount) return { label: 'Expiring', variant: 'info' };
  return { label: 'In stock', variant: 'success' };
}

/** "40 expired" while expired units sit beside sellable ones (they must still leave the shelf). */
export function expiredNote(p: Pick<InventoryProductRow, 'currentStock' | 'expiredStock'>): string | null {
  return p.expiredStock > 0 && p.expiredStock < p.currentStock
    ? `${COUNT_FORMAT.format(p.expiredStock)} expired`
    : null;
}

export function expiryBadge(days: number): { text: string; variant: BadgeVariant } {
  const variant: BadgeVariant = days <= 30 ? 'danger' : days <= 90 ? 'warning' : 'neutral';
  if (days < 0) return { text: `Expired ${Math.abs(days)} day${days === -1 ? '' : 's'} ago`, variant };
  if (days === 0) return { text: 'Expires today', variant };
  return { text: `${days} days`, variant };
}

/** "Not assigned", or the name with the rack / shelf / bin parts that are present. */
export function locationLabel(
  name: string | null | undefined,
  rack: string | null | undefined,
  shelf: string | null | undefined,
  bin: string | null | undefined,
): string {
  if (!name) return 'Not assigned';
  const parts = [rack, shelf, bin].filter((p): p is string => Boolean(p && p.trim()));
  return parts.length ? `${name} · ${parts.join(' / ')}` : name;
}

export const batchLocationLabel = (b: InventoryBatchRow) =>
  locationLabel(b.storageLocationName, b.storageRack, b.storageShelf, b.storageBin);

export const storageOptions = (rows: readonly StorageLocationRow[]) =>
  rows.map((l) => ({ id: l.id, name: locationLabel(l.name, l.rack, l.shelf, l.bin) }));

/** Item type and manufacturer joined with " - ", or "Unclassified". */
export function productKind(p: { itemType: string | null; manufacturerName: string | null }): string {
  const parts = [p.itemType, p.manufacturerName].filter((t): t is string => Boolean(t));
  return parts.length ? parts.join(' - ') : 'Unclassified';
}

/** The whole part of a typed number; NaN when it is not one. */
export function wholeNumber(text: string): number {
  const n = Number(text.trim() === '' ? NaN : text);
  return Number.isFinite(n) ? Math.trunc(n) : NaN;
}

export interface ProductNumbers {
  minimumStock: number;
  reorderQuantity: number | null;
  gstPercent: number;
  unitsPerPack: number;
}

/** The checks of Save Product (and of the new-product dialog after its name). */
export function readProductNumbers(
  texts: { minimumStock: string; reorderQuantity: string; gstPercent: string; unitsPerPack: string },
  order: 'save' | 'create' = 'save',
): { ok: true; value: ProductNumbers } | { ok: false; error: string } {
  const minimumStock = wholeNumber(texts.minimumStock);
  const reorderQuantity = texts.reorderQuantity.trim() === '' ? null : wholeNumber(texts.reorderQuantity);
  const gstPercent = Number(texts.gstPercent.trim() === '' ? NaN : texts.gstPercent);
  const unitsPerPack = wholeNumber(texts.unitsPerPack);
  const checks: [boolean, string][] = [];
  const minBad: [boolean, string] = [
    Number.isNaN(minimumStock) || minimumStock < 0,
    'Enter a valid minimum stock value.',
  ];
  const reorderBad: [boolean, string] = [
    reorderQuantity !== null && (Number.isNaN(reorderQuantity) || reorderQuantity < 0),
    'Enter a valid reorder quantity.',
  ];
  const gstBad: [boolean, string] = [!Number.isFinite(gstPercent) || gstPercent < 0, 'Enter a valid GST percentage.'];
  const unitsBad: [boolean, string] = [
    Number.isNaN(unitsPerPack) || unitsPerPack < 1,
    'Units per pack must be at least 1.',
  ];
  if (order === 'save') checks.push(minBad, reorderBad, gstBad, unitsBad);
  else checks.push(gstBad, unitsBad, minBad, reorderBad);
  for (const [bad, error] of checks) if (bad) return { ok: false, error };
  return { ok: true, value: { minimumStock, reorderQuantity, gstPercent, unitsPerPack } };
}

export interface BatchEditForm {
  quantity: string;
  salePrice: string;
  locationId: string;
  reason: string;
}

export function batchEditForm(b: InventoryBatchRow): BatchEditForm {
  return {
    quantity: String(b.currentQuantity),
    salePrice: b.salePrice === null ? '' : inputText(b.salePrice),
    locationId: b.storageLocationId ?? '',
    reason: '',
  };
}

export interface BatchChanges {
  quantity: number;
  salePrice: Money | null;
  locationId: string | null;
  quantityChanged: boolean;
  salePriceChanged: boolean;
  locationChanged: boolean;
}

/** What a batch Save would send, or the message that stops it. */
export function readBatchEdit(
  b: InventoryBatchRow,
  form: BatchEditForm,
): { ok: true; value: BatchChanges } | { ok: false; error: string } {
  // A unit's price may hold a fraction of a paisa (a pack's price over its units): kept as typed.
  const typedPrice = form.salePrice.trim() === '' ? null : moneyOrNull(form.salePrice);
  const quantity = wholeNumber(form.quantity);
  const locationId = form.locationId === '' ? null : form.locationId;
  if (typedPrice === null && form.salePrice.trim() !== '') return { ok: false, error: 'Enter a valid sale price.' };
  const salePrice = typedPrice;
  if (salePrice !== null && isNegative(salePrice)) return { ok: false, error: 'Enter a valid sale price.' };
  if (Number.isNaN(quantity) || quantity < 0 || quantity > MAX_BATCH_UNITS)
    return { ok: false, error: 'Enter a valid quantity.' };
  const quantityChanged = quantity !== b.currentQuantity;
  const locationChanged = locationId !== (b.storageLocationId ?? null);
  const salePriceChanged =
    (salePrice === null) !== (b.salePrice === null) ||
    (salePrice !== null && b.salePrice !== null && !equalWithin(salePrice, b.salePrice, PRICE_SLACK));
  if (!quantityChanged && !locationChanged && !salePriceChanged) return { ok: false, error: 'No changes to save.' };
  if (quantityChanged && form.reason.trim() === '')
    return { ok: false, error: 'Reason is required when adjusting quantity.' };
  return { ok: true, value: { quantity, salePrice, locationId, quantityChanged, salePriceChanged, locationChanged } };
}

/** "+3 units" / "-2 units" while the typed quantity is a whole number other than the batch's. */
export function quantityDelta(b: InventoryBatchRow, quantityText: string): string | null {
  const n = Number(quantityText.trim() === '' ? NaN : quantityText);
  if (!Number.isInteger(n) || n === b.currentQuantity) return null;
  const d = n - b.currentQuantity;
  return `${d > 0 ? '+' : ''}${d} units`;
}

/** Whether the archive confirmation reads the word, in any case and with spaces around it. */
export const archiveConfirmed = (typed: string) => typed.trim().toLowerCase() === 'archive';

/**
 * A product's batches as the detail shows them: those holding stock (and the one being edited,
 * whatever it holds), in the detail's order, and apart from them the emptied ones.
 */
export function splitBatches<T extends { batchId: string; currentQuantity: number }>(
  batches: readonly T[],
  editingId: string | null,
): { shown: T[]; empty: T[] } {
  const shown: T[] = [];
  const empty: T[] = [];
  for (const b of batches) (b.currentQuantity > 0 || b.batchId === editingId ? shown : empty).push(b);
  return { shown, empty };
}
