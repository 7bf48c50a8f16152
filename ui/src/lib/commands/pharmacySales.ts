// Typed calls of the point of sale: product and batch lookup, saving a bill, returns, voids, the
// sales list and one bill's detail.
import { invokeCommand } from '../invoke';
import type { Money } from '../money';

/** A product's billing facts with the batch first-expiry-first-out would sell first. */
export interface BillingProduct {
  productId: string;
  productName: string;
  specs: string;
  hsnCode: string | null;
  gstPercent: number;
  batchId: string | null;
  batchNumber: string | null;
  expiry: string | null;
  salePrice: Money;
  mrp: Money;
  stockQty: number;
}

/**
 * A batch of a product holding stock, in first-expiry-first-out order among those not expired;
 * the expired ones follow, marked `isExpired`: shown, never sold.
 */
export interface BatchOption {
  batchId: string;
  batchNumber: string;
  expiry: string;
  salePrice: Money;
  mrp: Money;
  stockQty: number;
  storageLocation: string | null;
  isExpired: boolean;
}

export const getProductForBilling = (productId: string) =>
  invokeCommand<BillingProduct>('get_product_for_billing', { productId, facilityId: null });

export const getProductBatches = (productId: string) =>
  invokeCommand<BatchOption[]>('get_product_batches', { productId, facilityId: null });

export interface SaleItemInput {
  batchId: string;
  quantity: number;
  unitPrice: Money;
  gstPercent: number;
  taxAmount: Money;
  lineTotal: Money;
}

export interface PaymentInput {
  paymentModeId: string;
  amount: Money;
  payerName: string | null;
  referenceNumber: string | null;
  depositId: string | null;
  settlementStatus: string | null;
}

export interface SaveSaleArgs {
  patientId: string | null;
  mrnOverride: string | null;
  doctorId: string | null;
  doctorName: string | null;
  grossAmount: Money;
  /** Everything taken off the bill: the discount typed, the cash round-off and a shortfall. */
  discountAmount: Money;
  /** The part of the discount that is the cash rounding, printed apart. */
  roundOffAmount: Money;
  taxAmount: Money;
  netAmount: Money;
  items: SaleItemInput[];
  payments: PaymentInput[];
  organizationId: null;
  facilityId: null;
  createdBy: string | null;
}

export interface SaveSaleResult {
  saleId: string;
  billNumber: string;
}

export const saveSale = (args: SaveSaleArgs) => invokeCommand<SaveSaleResult>('save_sale', { ...args });

export interface SaleSummary {
  saleId: string;
  billNumber: string;
  billDate: string;
  patientName: string | null;
  mrn: string | null;
  doctorName: string | null;
  billStatus: string;
  paymentStatus: string;
  grossAmount: Money;
  discountAmount: Money;
  taxAmount: Money;
  netAmount: Money;
  amountPaid: Money;
  itemCount: number;
  soldQuantity: number;
  returnedQuantity: number;
  returnCount: number;
  /** Money handed back by the bill's returns. */
  refundAmount: Money;
  /** The part of `discountAmount` that is the cash rounding; 0 for bills that kept none apart. */
  roundOffAmount: Money;
  /** Value of the goods its returns took back (on a bill not fully paid, partly a lower debt). */
  returnedAmount: Money;
}

export interface SaleItemDetail {
  saleItemId: string;
  productName: string;
  itemType: string | null;
  composition: string | null;
  batchNumber: string;
  expiryDate: string;
  quantity: number;
  unitPrice: Money;
  discountAmount: Money;
  taxAmount: Money;
  lineTotal: Money;
  qtyReturned: number;
  qtyRemaining: number;
  /** The GST rate the line was sold at. */
  gstPercent: number;
}

export interface SalePaymentDetail {
  paymentId: string;
  paymentMode: string;
  amount: Money;
  referenceNumber: string | null;
  payerName: string | null;
  settlementStatus: string | null;
  isVoid: boolean;
}

export interface SaleDetail {
  sale: SaleSummary;
  items: SaleItemDetail[];
  payments: SalePaymentDetail[];
}

export interface ListSalesArgs {
  startDate: string | null;
  endDate: string | null;
  /** "all", "completed" or "cancelled"; null for every status. */
  status: string | null;
  search: string | null;
  /** A page of at most this many bills (every bill of the range when absent). */
  limit?: number;
  /** The page continues after this bill: the last one of the page before. */
  afterBillDate?: string;
  afterBillNumber?: string;
}

/** Bills of a date range, newest first, with their return figures. */
export const listSales = (args: ListSalesArgs) =>
  invokeCommand<SaleSummary[]>('list_sales', { organizationId: null, facilityId: null, ...args });

/** The figures of the bills `listSales` lists for the same filter, added in the database. */
export interface SalesTotals {
  /** The bills that stand: voided (cancelled) ones left out, as the Financials report does. */
  billCount: number;
  /** Every bill the list holds, voided ones too. */
  listedCount: number;
  /** The net amount of the bills that stand, each to the paisa, added. */
  netAmount: Money;
  /** Units returned on every listed bill, voided ones too. */
  returnedQuantity: number;
  /** Each listed bill's refunds (money handed back) to the paisa, added. */
  refundAmount: Money;
}

export const getSalesTotals = (args: Pick<ListSalesArgs, 'startDate' | 'endDate' | 'status' | 'search'>) =>
  invokeCommand<SalesTotals>('get_sales_totals', { organizationId: null, facilityId: null, ...args });

export const getSaleDetail = (saleId: string) =>
  invokeCommand<SaleDetail>('get_sale_detail', { saleId, organizationId: null, facilityId: null });

export interface SaleReturnItemInput {
  saleItemId: string;
  quantity: number;
  unitPrice: Money;
  gstPercent: number;
}

export interface SaveSaleReturnArgs {
  saleId: string;
  items: SaleReturnItemInput[];
  remarks: string | null;
  refundModeId: string | null;
  refundReference: string | null;
  createdBy: string | null;
}

export interface SaveReturnResult {
  returnId: string;
  returnNumber: string;
  refundAmount: Money;
}

export const saveSaleReturn = (args: SaveSaleReturnArgs) =>
  invokeCommand<SaveReturnResult>('save_sale_return', { ...args, organizationId: null, facilityId: null });

/** Cancels a bill: its units still out go back to their batches and its payments are voided. */
export const voidSale = (saleId: string, voidedBy: string | null, voidReason: string) =>
  invokeCommand<null>('void_sale', { saleId, voidedBy, voidReason });
