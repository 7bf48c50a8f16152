// Typed calls of the pharmacy catalogue: products with their stock, substitutes, the quick facet
// search, and orders placed with suppliers.
import { invokeCommand } from '../invoke';
import type { PatientRecord } from './patients';

/** A product's catalogue attributes, as stored and as saved. */
interface ProductCatalogFields {
  name: string;
  itemType: string | null;
  manufacturerName: string | null;
  gstPercent: number;
  unitsPerPack: number;
  hsnCode: string | null;
  minimumStock: number;
  reorderQuantity: number | null;
  drugSchedule: string | null;
  isNarcotic: boolean;
  classificationName: string | null;
  moleculeName: string | null;
  compositionStrength: string | null;
}

/** A product's catalogue attributes as stored. */
export interface ProductCatalogRecord extends ProductCatalogFields {
  id: string;
  /** When the stored product last changed: an edit sends back the one its form was filled with. */
  updatedAt: string;
}

/** A listed product with its units in stock over its non-archived batches. */
export interface ProductCatalogRow extends ProductCatalogRecord {
  currentStock: number;
}

export interface SaveProductCatalogArgs extends ProductCatalogFields {
  /** null creates a product; an id edits that product (its name cannot change). */
  id: string | null;
  /**
   * The `updatedAt` of the product the form edits: the save is refused, and nothing written,
   * when the product has changed since. Null for a new product.
   */
  updatedAt: string | null;
}

export const saveProductCatalog = (args: SaveProductCatalogArgs) =>
  invokeCommand<ProductCatalogRecord>('save_product_catalog', { ...args });

/**
 * The active catalogue: with a search, products whose name, molecule or strength contains it
 * (also manufacturer and item type when asked); name matches first.
 */
export const listProductsCatalog = (search: string | null, includeManufacturerAndType = false) =>
  invokeCommand<ProductCatalogRow[]>('list_products_catalog', { search, includeManufacturerAndType });

export interface ProductReplacementRow {
  id: string;
  name: string;
  itemType: string | null;
  manufacturerName: string | null;
  gstPercent: number;
  currentStock: number;
}

/** Up to eight in-stock products with the same molecules and strengths. */
export const findProductReplacements = (productId: string) =>
  invokeCommand<ProductReplacementRow[]>('find_product_replacements', { productId });

export interface CatalogFacetHit {
  /** The product's id; null for an attribute value. */
  id: string | null;
  name: string;
  /** The manufacturer of a product; "N products" for an attribute value. */
  subtitle: string | null;
}

export interface CatalogFacetResults {
  products: CatalogFacetHit[];
  compositions: CatalogFacetHit[];
  manufacturers: CatalogFacetHit[];
  itemTypes: CatalogFacetHit[];
}

export const searchCatalogFacets = (search: string) =>
  invokeCommand<CatalogFacetResults>('search_catalog_facets', { search });

// ---- supplier orders ----

export interface SupplierOrderRow {
  id: string;
  supplierId: string | null;
  /** The typed name, else the supplier's name, else "Unknown supplier". */
  supplierName: string;
  supplierContactNumber: string | null;
  orderType: string;
  communicationMode: string;
  informedByUserId: string;
  informedByName: string;
  supplierContactPerson: string | null;
  contactedAt: string;
  estimatedDeliveryDate: string | null;
  isReceived: boolean;
  receivedAt: string | null;
  isSpecialItem: boolean;
  patientName: string | null;
  patientPhone: string | null;
  patientId: string | null;
  notes: string | null;
}

export interface SupplierOrderDispatchInput {
  orderType: string;
  supplierId: string | null;
  supplierName: string | null;
  supplierContactNumber: string | null;
  communicationMode: string;
  informedByUserId: string;
  supplierContactPerson: string | null;
  contactedAt: string | null;
  estimatedDeliveryDate: string | null;
  isSpecialItem: boolean;
  organizationId: string | null;
  facilityId: string | null;
  patientName: string | null;
  patientPhone: string | null;
  patientId: string | null;
  notes: string | null;
  /**
   * A patient named by the name and phone typed, without an id: the patient on file with both
   * is the order's, else one is registered with it (true), or the name alone is kept (false).
   */
  registerPatient?: boolean;
}

export interface LoggedSupplierOrder extends SupplierOrderRow {
  /** The patient registered with the order; null when none was. */
  registeredPatient: PatientRecord | null;
}

export const logSupplierDispatch = (input: SupplierOrderDispatchInput) =>
  invokeCommand<LoggedSupplierOrder>('log_supplier_dispatch', { input });

export interface ListSupplierOrdersArgs {
  organizationId: string | null;
  facilityId: string | null;
  supplierId: string | null;
  onlyOpen: boolean;
}

/** Latest contact first. */
export const listSupplierOrders = (args: ListSupplierOrdersArgs) =>
  invokeCommand<SupplierOrderRow[]>('list_supplier_orders', { ...args });

export const markOrderAsReceived = (orderId: string, userId: string | null) =>
  invokeCommand<null>('mark_order_as_received', { orderId, userId });

export const deleteSupplierOrder = (orderId: string) => invokeCommand<null>('delete_supplier_order', { orderId });
