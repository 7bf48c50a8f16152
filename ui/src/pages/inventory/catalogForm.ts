// What the inventory screen's panes and dialogs share: figures as the screen writes them and
// the catalogue record's fields, read from the product form.
import type { SaveProductCatalogArgs } from '../../lib/commands/pharmacyCatalog';
import { formatShortDate } from '../../lib/format';
import type { ProductForm } from '../products/productForm';
import type { ProductNumbers } from './inventoryRules';

const COUNT_FORMAT = new Intl.NumberFormat('en-IN');
export const figure = (n: number) => COUNT_FORMAT.format(n);
export const textOrNull = (t: string) => (t.trim() === '' ? null : t.trim());
export const dateOrNone = (d: string | null) => (d ? formatShortDate(d) : 'None');

/**
 * The catalogue save of the product form: an edit (an id) carries the `updatedAt` the form was
 * filled with, so a save over a change made meanwhile elsewhere is refused.
 */
export function catalogArgs(
  id: string | null,
  name: string,
  form: ProductForm,
  numbers: ProductNumbers,
): SaveProductCatalogArgs {
  return {
    id,
    name,
    itemType: textOrNull(form.itemType),
    manufacturerName: textOrNull(form.manufacturerName),
    hsnCode: textOrNull(form.hsnCode),
    drugSchedule: textOrNull(form.drugSchedule),
    classificationName: textOrNull(form.classificationName),
    moleculeName: textOrNull(form.moleculeName),
    compositionStrength: textOrNull(form.compositionStrength),
    gstPercent: numbers.gstPercent,
    unitsPerPack: numbers.unitsPerPack,
    minimumStock: numbers.minimumStock,
    reorderQuantity: numbers.reorderQuantity,
    isNarcotic: form.isNarcotic,
    updatedAt: id === null ? null : form.updatedAt,
  };
}

export const CATALOG_FIELDS: { key: keyof ProductForm; label: string }[] = [
  { key: 'itemType', label: 'Item Type' },
  { key: 'manufacturerName', label: 'Manufacturer' },
  { key: 'moleculeName', label: 'Molecule' },
  { key: 'compositionStrength', label: 'Strength' },
  { key: 'classificationName', label: 'Classification' },
  { key: 'drugSchedule', label: 'Drug Schedule' },
];
