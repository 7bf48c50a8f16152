import { describe, expect, it } from 'vitest';
import type { ProductCatalogRow } from '../../lib/commands/pharmacyCatalog';
import {
  catalogSummary,
  emptyProductForm,
  productFormFrom,
  productSaveArgs,
  productSubtitle,
  stockBadge,
} from './productForm';

const row = (over: Partial<ProductCatalogRow> = {}): ProductCatalogRow => ({
  id: 'p1',
  name: 'Dolo 650',
  itemType: 'Tablet',
  manufacturerName: 'Micro Labs',
  gstPercent: 12,
  unitsPerPack: 15,
  hsnCode: null,
  minimumStock: 10,
  reorderQuantity: null,
  drugSchedule: 'H',
  isNarcotic: false,
  classificationName: 'Analgesics',
  moleculeName: 'Paracetamol',
  compositionStrength: '650mg',
  updatedAt: '2026-01-05T10:00:00.000Z',
  currentStock: 30,
  ...over,
});

describe('productSaveArgs', () => {
  it('trims texts, sends blanks as null and reads numbers with their fallbacks', () => {
    const form = {
      ...emptyProductForm(),
      name: '  Crocin ',
      itemType: ' ',
      gstPercent: 'x',
      unitsPerPack: '',
      minimumStock: '0',
      reorderQuantity: '  ',
      drugSchedule: ' H1 ',
    };
    expect(productSaveArgs(form)).toEqual({
      id: null,
      name: 'Crocin',
      itemType: null,
      manufacturerName: null,
      gstPercent: 0,
      unitsPerPack: 1,
      hsnCode: null,
      minimumStock: 0,
      reorderQuantity: null,
      drugSchedule: 'H1',
      isNarcotic: false,
      classificationName: null,
      moleculeName: null,
      compositionStrength: null,
      updatedAt: null,
    });
    expect(productSaveArgs({ ...form, unitsPerPack: '10', reorderQuantity: '0', gstPercent: '5' })).toMatchObject({
      unitsPerPack: 10,
      reorderQuantity: 0,
      gstPercent: 5,
    });
  });

  it('keeps the texts an edit does not show', () => {
    const args = productSaveArgs(productFormFrom(row()));
    expect(args).toMatchObject({
      id: 'p1',
      moleculeName: 'Paracetamol',
      compositionStrength: '650mg',
      classificationName: 'Analgesics',
      // The stamp it was filled with: a save over a change made elsewhere since is refused.
      updatedAt: '2026-01-05T10:00:00.000Z',
    });
  });
});

describe('figures', () => {
  it.each([
    [0, 5, 'Out'],
    [-2, 0, 'Out'],
    [5, 5, 'Low'],
    [6, 5, 'In stock'],
  ])('stock %i against minimum %i is %s', (stock, min, label) => {
    expect(stockBadge(stock, min).label).toBe(label);
  });

  it('summarises the listed rows', () => {
    expect(catalogSummary([row(), row({ drugSchedule: null, isNarcotic: true, currentStock: 4 })])).toEqual({
      products: 2,
      scheduled: 1,
      narcotics: 1,
      units: 34,
    });
  });

  it('names a product without type or maker Unclassified', () => {
    expect(productSubtitle(row())).toBe('Tablet · Micro Labs');
    expect(productSubtitle(row({ itemType: null }))).toBe('Micro Labs');
    expect(productSubtitle(row({ itemType: null, manufacturerName: null }))).toBe('Unclassified');
  });
});
