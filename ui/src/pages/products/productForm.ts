// The product form of the products and inventory screens, and the figures the products screen
// shows about a product and the listed catalogue.
import type { BadgeVariant } from '../../components/Badge';
import type { ProductCatalogRow, SaveProductCatalogArgs } from '../../lib/commands/pharmacyCatalog';

/** Every value as the form holds it: text, except the flag. */
export interface ProductForm {
  id: string | null;
  name: string;
  itemType: string;
  manufacturerName: string;
  gstPercent: string;
  unitsPerPack: string;
  hsnCode: string;
  minimumStock: string;
  reorderQuantity: string;
  drugSchedule: string;
  isNarcotic: boolean;
  classificationName: string;
  moleculeName: string;
  compositionStrength: string;
  /** The `updatedAt` of the stored product the form was filled from; null for a new product. */
  updatedAt: string | null;
}

export function emptyProductForm(): ProductForm {
  return {
    id: null,
    name: '',
    itemType: '',
    manufacturerName: '',
    gstPercent: '0',
    unitsPerPack: '1',
    hsnCode: '',
    minimumStock: '0',
    reorderQuantity: '',
    drugSchedule: '',
    isNarcotic: false,
    classificationName: '',
    moleculeName: '',
    compositionStrength: '',
    updatedAt: null,
  };
}

/** The form of an existing product; texts it does not show (molecule, strength) are kept. */
export function productFormFrom(p: ProductCatalogRow): ProductForm {
  return {
    id: p.id,
    name: p.name,
    itemType: p.itemType ?? '',
    manufacturerName: p.manufacturerName ?? '',
    gstPercent: String(p.gstPercent),
    unitsPerPack: String(p.unitsPerPack),
    hsnCode: p.hsnCode ?? '',
    minimumStock: String(p.minimumStock),
    reorderQuantity: p.reorderQuantity === null ? '' : String(p.reorderQuantity),
    drugSchedule: p.drugSchedule ?? '',
    isNarcotic: p.isNarcotic,
    classificationName: p.classificationName ?? '',
    moleculeName: p.moleculeName ?? '',
    compositionStrength: p.compositionStrength ?? '',
    updatedAt: p.updatedAt ?? null,
  };
}

const textOrNull = (text: string) => (text.trim() === '' ? null : text.trim());

/** The number in the text, or the fallback when the text is no number or reads as 0. */
function numberOr(text: string, fallback: number): number {
  const n = Number(text.trim() === '' ? NaN : text);
  return Number.isFinite(n) && n !== 0 ? n : fallback;
}

/**
 * What "Save Product" sends. An edit carries the `updatedAt` the form was filled with, so a save
 * over a change made meanwhile in another window is refused rather than undoing it.
 */
export function productSaveArgs(form: ProductForm): SaveProductCatalogArgs {
  return {
    id: form.id,
    name: form.name.trim(),
    itemType: textOrNull(form.itemType),
    manufacturerName: textOrNull(form.manufacturerName),
    gstPercent: numberOr(form.gstPercent, 0),
    unitsPerPack: numberOr(form.unitsPerPack, 1),
    hsnCode: textOrNull(form.hsnCode),
    minimumStock: numberOr(form.minimumStock, 0),
    reorderQuantity: form.reorderQuantity.trim() === '' ? null : Number(form.reorderQuantity),
    drugSchedule: textOrNull(form.drugSchedule),
    isNarcotic: form.isNarcotic,
    classificationName: textOrNull(form.classificationName),
    moleculeName: textOrNull(form.moleculeName),
    compositionStrength: textOrNull(form.compositionStrength),
    updatedAt: form.id === null ? null : form.updatedAt,
  };
}

/** "Out" at or below zero, "Low" at or below the minimum, else "In stock". */
export function stockBadge(currentStock: number, minimumStock: number): { label: string; variant: BadgeVariant } {
  if (currentStock <= 0) return { label: 'Out', variant: 'danger' };
  if (currentStock <= minimumStock) return { label: 'Low', variant: 'warning' };
  return { label: 'In stock', variant: 'success' };
}

/** Item type and manufacturer joined, or "Unclassified". */
export function productSubtitle(p: Pick<ProductCatalogRow, 'itemType' | 'manufacturerName'>): string {
  const parts = [p.itemType, p.manufacturerName].filter((t): t is string => !!t);
  return parts.length ? parts.join(' · ') : 'Unclassified';
}

export interface CatalogSummary {
  products: number;
  scheduled: number;
  narcotics: number;
  units: number;
}

/** The summary cards' figures over the listed rows. */
export function catalogSummary(rows: readonly ProductCatalogRow[]): CatalogSummary {
  let scheduled = 0;
  let narcotics = 0;
  let units = 0;
  for (const r of rows) {
    if (r.drugSchedule) scheduled += 1;
    if (r.isNarcotic) narcotics += 1;
    units += r.currentStock;
  }
  return { products: rows.length, scheduled, narcotics, units };
}
