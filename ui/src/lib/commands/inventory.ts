// Typed calls of the inventory: products with their stock, one product's batches, archiving,
// storage locations and the audited edits of one batch.
import { invokeCommand } from '../invoke';
import type { IdentityArgs } from './procurement';
import type { Money } from '../money';

export interface InventoryProductRow {
  productId: string;
  name: string;
  itemType: string | null;
  manufacturerName: string | null;
  currentStock: number;
  minimumStock: number;
  reorderQuantity: number | null;
  batchCount: number;
  /** Batches in stock within 90 days of expiry, the expired ones included. */
  expiringBatchCount: number;
  /** Batches in stock whose expiry day has passed on the installation's calendar. */
  expiredBatchCount: number;
  /** The units of those batches: part of `currentStock`, none of them sellable. */
  expiredStock: number;
  nearestExpiryDate: string | null;
  stockValue: Money;
  isLowStock: boolean;
  storageLocation: string | null;
  hasMultipleLocations: boolean;
}

export interface InventoryBatchRow {
  batchId: string;
  purchaseItemId: string;
  purchaseId: string;
  batchNumber: string;
  expiryDate: string;
  daysToExpiry: number;
  currentQuantity: number;
  purchasePrice: Money;
  mrp: Money;
  salePrice: Money | null;
  supplierName: string | null;
  invoiceNumber: string | null;
  invoiceDate: string | null;
  stockValue: Money;
  storageLocationId: string | null;
  storageLocationName: string | null;
  storageRack: string | null;
  storageShelf: string | null;
  storageBin: string | null;
  /** Received on a GRN that was voided since: it has no stock to give. */
  receiptVoided: boolean;
}

export interface InventoryProductDetail {
  product: InventoryProductRow;
  /** The batches holding stock; every live batch when the emptied ones were asked for. */
  batches: InventoryBatchRow[];
  /** How many live batches hold nothing, whether they were sent or not. */
  emptyBatchCount: number;
}

export interface StorageLocationRow {
  id: string;
  name: string;
  rack: string | null;
  shelf: string | null;
  bin: string | null;
}

export type InventoryStatus = 'all' | 'in_stock' | 'low' | 'out' | 'expiring' | 'dead_stock' | 'slow_moving';

export const listInventoryProducts = (identity: IdentityArgs, search: string | null, status: InventoryStatus) =>
  invokeCommand<InventoryProductRow[]>('list_inventory_products', { ...identity, search, status });

/** One product with its batches in stock; `includeEmpty` adds the emptied ones. */
export const getInventoryProductDetail = (productId: string, identity: IdentityArgs, includeEmpty = false) =>
  invokeCommand<InventoryProductDetail>('get_inventory_product_detail', { productId, ...identity, includeEmpty });

export const archiveInventoryProduct = (productId: string) =>
  invokeCommand<null>('archive_inventory_product', { productId });

export const listStorageLocations = (identity: IdentityArgs) =>
  invokeCommand<StorageLocationRow[]>('list_storage_locations', { ...identity });

/** What every batch edit sends about the acting user; only the user id and reason are kept. */
export interface BatchEditContext extends IdentityArgs {
  productName: string;
  batchNumber: string;
  userId: string | null;
  userName: string | null;
  reason: string | null;
  sessionType: 'standard' | 'audit_day';
}

export const updateBatchSalePrice = (
  args: BatchEditContext & {
    purchaseItemId: string;
    batchId: string;
    salePrice: Money | null;
    oldSalePrice: Money | null;
  },
) => invokeCommand<null>('update_batch_sale_price', { ...args });

export const adjustBatchStock = (
  args: BatchEditContext & {
    batchId: string;
    productId: string;
    oldQuantity: number;
    newQuantity: number;
    reason: string;
  },
) => invokeCommand<null>('adjust_batch_stock', { ...args });

export const updateBatchStorageLocation = (
  args: BatchEditContext & {
    batchId: string;
    storageLocationId: string | null;
    oldStorageLocationId: string | null;
    oldStorageLocationLabel: string | null;
    newStorageLocationLabel: string | null;
  },
) => invokeCommand<null>('update_batch_storage_location', { ...args });

export const expireBatchStock = (args: BatchEditContext & { batchId: string; productId: string }) =>
  invokeCommand<null>('expire_batch_stock', { ...args });

/**
 * The PIN check of the inventory's PIN dialog. The backend has no such command and the
 * installation stores no PIN, so this answers with the bridge's "not found" text; no control of
 * the inventory opens that dialog.
 */
export const verifyPin = (phone: string, pin: string) => invokeCommand<boolean>('verify_pin', { phone, pin });
