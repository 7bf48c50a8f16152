// Typed calls of procurement: goods receipt with its product lookup and batch matching, the
// purchase list, detail and void, supplier payments, supplier credits and purchase returns.
import { invokeCommand } from '../invoke';
import type { Money } from '../money';

/** The fixed identity keys most procurement commands accept. */
export interface IdentityArgs {
  organizationId: string | null;
  facilityId: string | null;
}

// --- Goods receipt -------------------------------------------------------------------------

/** A product offered for a GRN line; prices per pack, as the last receipt recorded them. */
export interface ProductForGrn {
  id: string;
  name: string;
  itemType: string | null;
  gstPercent: number;
  latestPurchasePrice: Money | null;
  latestMrp: Money | null;
  latestSalePrice: Money | null;
  latestGstPercent: number;
  unitsPerPack: number;
}

export interface ProductItemTypeRow {
  id: number;
  name: string;
}

/** One batch number of a product in stock; prices per base unit. */
export interface ExistingBatchMatch {
  purchaseItemId: string;
  purchaseId: string;
  grnNumber: string;
  batchNumber: string;
  expiryDate: string;
  purchasePrice: Money;
  mrp: Money;
  salePrice: Money | null;
  currentQuantity: number;
  supplierName: string | null;
  invoiceNumber: string | null;
}

export interface QuickCreateProductInput extends IdentityArgs {
  name: string;
  itemTypeId: number;
  gstPercent: number;
  hsnCode: string | null;
  unitsPerPack: number | null;
  createdBy: string | null;
}

/** One invoice line: packs and per-pack prices. */
export interface PurchaseItemInput {
  productId: string;
  batchNumber: string;
  expiryDate: string;
  manufactureDate: string | null;
  quantity: number;
  freeQuantity: number;
  purchasePrice: Money;
  mrp: Money;
  salePrice: Money | null;
  gstPercent: number;
  supplierDiscountPercentage: number;
}

export interface SavePurchaseArgs extends IdentityArgs {
  supplierId: string | null;
  invoiceNumber: string;
  invoiceDate: string;
  receivedDate: string | null;
  notes: string | null;
  totalAmount: Money;
  discount: Money;
  taxAmount: Money;
  items: PurchaseItemInput[];
  createdBy: string | null;
}

export interface SavePurchaseResult {
  purchaseId: string;
  grnNumber: string;
}

export const searchProductsForGrn = (query: string, identity: IdentityArgs) =>
  invokeCommand<ProductForGrn[]>('search_products_for_grn', { query, ...identity });

export const quickCreateProductForGrn = (input: QuickCreateProductInput) =>
  invokeCommand<ProductForGrn>('quick_create_product_for_grn', { input });

export const listProductItemTypes = () => invokeCommand<ProductItemTypeRow[]>('list_product_item_types');

export const listProductBatches = (productId: string) =>
  invokeCommand<ExistingBatchMatch[]>('list_product_batches', { productId });

export const savePurchase = (args: SavePurchaseArgs) => invokeCommand<SavePurchaseResult>('save_purchase', { ...args });

// --- Purchase list, detail and void ---------------------------------------------------------

export type PaymentStatus = 'pending' | 'partial' | 'paid';

export interface PurchaseSummary {
  purchaseId: string;
  grnNumber: string;
  invoiceNumber: string;
  invoiceDate: string;
  receivedDate: string | null;
  supplierName: string | null;
  totalAmount: Money;
  discount: Money;
  taxAmount: Money;
  paymentStatus: PaymentStatus;
  itemCount: number;
  totalPaid: Money;
  balanceDue: Money;
  isVoid: boolean;
}

/** One line (batch) of a GRN, per base unit. */
export interface PurchaseItemDetail {
  purchaseItemId: string;
  lineNumber: number;
  productName: string;
  itemType: string | null;
  batchNumber: string;
  expiryDate: string;
  manufactureDate: string | null;
  quantity: number;
  freeQuantity: number;
  purchasePrice: Money;
  mrp: Money;
  salePrice: Money | null;
  gstPercent: number;
  supplierDiscountPercentage: number;
  currentStock: number;
}

export interface PurchaseDetail {
  purchase: PurchaseSummary;
  items: PurchaseItemDetail[];
}

/** The most GRNs the list is answered without either date: the newest. */
export const UNDATED_PURCHASE_LIST_LIMIT = 500;

/**
 * GRNs by invoice date (bounds included), newest first, narrowed by a search over GRN and
 * invoice numbers, supplier, products and batches. Without either date only the newest 500.
 */
export const listPurchases = (
  args: IdentityArgs & { startDate: string | null; endDate: string | null; search: string | null },
) => invokeCommand<PurchaseSummary[]>('list_purchases', { ...args });

export const getPurchaseDetail = (purchaseId: string) =>
  invokeCommand<PurchaseDetail>('get_purchase_detail', { purchaseId });

export const voidPurchase = (purchaseId: string, voidedBy: string | null) =>
  invokeCommand<SavePurchaseResult>('void_purchase', { purchaseId, confirmation: 'void purchase', voidedBy });

// --- Supplier payments --------------------------------------------------------------------

export interface PaymentModeRow {
  id: string;
  name: string;
}

export interface PaymentRecord {
  id: string;
  paymentMode: string;
  amount: Money;
  referenceNumber: string | null;
  paymentDate: string;
  notes: string | null;
}

export interface PurchasePaymentDetail {
  id: string;
  totalPaid: Money;
  balanceDue: Money;
  payments: PaymentRecord[];
}

export const listPaymentModes = () => invokeCommand<PaymentModeRow[]>('list_payment_modes', { isOutflow: true });

export const getPurchasePaymentDetail = (purchaseId: string) =>
  invokeCommand<PurchasePaymentDetail>('get_purchase_payment_detail', { purchaseId });

export interface RecordSupplierPaymentArgs extends IdentityArgs {
  purchaseId: string;
  paymentModeId: string;
  amount: Money;
  referenceNumber: string | null;
  paymentDate: string | null;
  notes: string | null;
  userId: string | null;
}

export const recordSupplierPayment = (args: RecordSupplierPaymentArgs) =>
  invokeCommand<null>('record_supplier_payment', { ...args });

// --- Supplier credits ----------------------------------------------------------------------

export interface SupplierCreditRow {
  id: string;
  supplierId: string;
  supplierName: string;
  sourceType: string;
  returnNumber: string | null;
  originalAmount: Money;
  remainingAmount: Money;
  status: 'open' | 'partially_used' | 'used' | 'refunded' | string;
  expiresAt: string | null;
  createdAt: string;
}

export const listSupplierCredits = (supplierId: string, identity: IdentityArgs) =>
  invokeCommand<SupplierCreditRow[]>('list_supplier_credits', { supplierId, ...identity });

export const applyCreditToPurchase = (
  args: IdentityArgs & { creditId: string; purchaseId: string; amount: Money; settledBy: string | null },
) => invokeCommand<null>('apply_credit_to_purchase', { ...args });

export const recordCreditCashRefund = (
  args: IdentityArgs & { creditId: string; amount: Money; notes: string | null; settledBy: string | null },
) => invokeCommand<null>('record_credit_cash_refund', { ...args });

// --- Purchase returns ----------------------------------------------------------------------

/** A batch of the GRN that still holds stock. */
export interface ReturnableItem {
  purchaseItemId: string;
  batchId: string;
  productName: string;
  batchNumber: string;
  expiryDate: string;
  /** Units in stock now. */
  quantity: number;
  /** Units of this batch already returned. */
  qtyReturned: number;
  /** Per unit, as received. */
  purchasePrice: Money;
  gstPercent: number;
  /** Units received, free units included. */
  purchasedQuantity: number;
  /** What one returned unit is credited at before GST (the supplier discount taken off). */
  unitCost: Money;
  /** Paid units not yet returned: only these earn credit. */
  creditableQuantity: number;
}

export interface PurchaseForReturn {
  purchaseId: string;
  grnNumber: string;
  invoiceNumber: string;
  invoiceDate: string;
  supplierId: string | null;
  supplierName: string | null;
  items: ReturnableItem[];
}

export interface PurchaseReturnItemInput {
  purchaseItemId: string;
  batchId: string;
  quantity: number;
  unitCost: Money;
  gstPercent: number;
}

export interface PurchaseReturnResult {
  purchaseReturnId: string;
  returnNumber: string;
  totalValue: Money;
  creditId: string;
}

export const getPurchaseForReturn = (purchaseId: string, identity: IdentityArgs) =>
  invokeCommand<PurchaseForReturn>('get_purchase_for_return', { purchaseId, ...identity });

export const savePurchaseReturn = (
  args: IdentityArgs & {
    purchaseId: string;
    items: PurchaseReturnItemInput[];
    remarks: string | null;
    createdBy: string | null;
  },
) => invokeCommand<PurchaseReturnResult>('save_purchase_return', { ...args });
