// Typed calls of the pharmacy reports: stock value and expiry, purchases, financials and the
// narcotics and schedule-drug registers.
import { invokeCommand } from '../invoke';
import type { Money } from '../money';

export interface ReportDates {
  startDate: string | null;
  endDate: string | null;
}

export interface ExpiryWatchRow {
  productName: string;
  batchNumber: string;
  expiryDate: string;
  qty: number;
  tier: 'critical' | 'warning';
}

/** Where a page of the expiry watch ended; the next page starts after it. */
export interface ExpiryCursor {
  day: string;
  productName: string;
  batchKey: number;
}

export interface InventoryReportLite {
  stockValue: { productName: string; totalQty: number; stockValue: Money }[];
  expiryWatch: ExpiryWatchRow[];
  totalStockValue: Money;
  expiryCriticalCount: number;
  expiryWarningCount: number;
}

export interface PurchasesReportLite {
  purchases: {
    invoiceDate: string;
    supplierName: string;
    invoiceNumber: string;
    grnNumber: string;
    totalAmount: Money;
    paymentStatus: 'pending' | 'partial' | 'paid';
  }[];
  supplierBreakdown: { supplierName: string; totalSpend: Money; invoiceCount: number }[];
  totalSpend: Money;
  pendingCount: number;
  invoiceCount: number;
}

export interface FinancialsReportLite {
  daily: { date: string; salesAmount: Money; refundAmount: Money; profitAmount: Money }[];
  collectionsByMode: { paymentMode: string; amount: Money }[];
  totalSales: Money;
  totalRefunds: Money;
  totalProfit: Money;
  totalCollections: Money;
}

export interface NarcoticsMovementRow {
  productName: string;
  batchNumber: string;
  invoiceDate: string;
  inwardQty: number;
  purchaseReturnedQty: number;
  soldQty: number;
  customerReturnedQty: number;
  closingQty: number;
  supplierName: string;
}

export interface NarcoticsMovementReport {
  rows: NarcoticsMovementRow[];
  inwardTotal: number;
  returnedTotal: number;
  closingTotal: number;
}

export interface ScheduleDrugRow {
  date: string;
  movementType: 'purchase' | 'sale';
  partyName: string;
  reference: string;
  productName: string;
  drugSchedule: string;
  batchNumber: string;
  expiryDate: string;
  quantity: number;
  currentStock: number;
}

export interface ScheduleDrugReport {
  rows: ScheduleDrugRow[];
  scheduleHCount: number;
  scheduleH1Count: number;
  scheduleXCount: number;
}

/** Where a page of the schedule-drug register ended; the next page starts after it. */
export interface ScheduleCursor {
  date: string;
  movementType: 'purchase' | 'sale';
  productName: string;
  id: string;
}

/** A page of the register: its rows, the counts of the whole register, and where it ended. */
export interface ScheduleDrugPage extends ScheduleDrugReport {
  /** Rows of each kind in the whole register. */
  purchaseCount: number;
  saleCount: number;
  next: ScheduleCursor | null;
}

export const getInventoryReportLite = () => invokeCommand<InventoryReportLite>('get_inventory_report_lite', {});

/** The report with a page of its expiry watch: `limit` rows after `after`, and where it ended. */
export interface InventoryReportPage extends InventoryReportLite {
  expiryNext: ExpiryCursor | null;
}
export const getInventoryReportPage = (limit: number, after: ExpiryCursor | null = null) =>
  invokeCommand<InventoryReportPage>('get_inventory_report_lite', { expiryLimit: limit, expiryAfter: after });
export const getPurchasesReportLite = (dates: ReportDates) =>
  invokeCommand<PurchasesReportLite>('get_purchases_report_lite', { ...dates });
export const getPharmacyFinancialsReport = (dates: ReportDates) =>
  invokeCommand<FinancialsReportLite>('get_pharmacy_financials_report', { ...dates });
export const getNarcoticsMovementReport = (dates: ReportDates) =>
  invokeCommand<NarcoticsMovementReport>('get_narcotics_movement_report', { ...dates });
export const getScheduleDrugReport = (dates: ReportDates) =>
  invokeCommand<ScheduleDrugReport>('get_schedule_drug_report', { ...dates });
/** `limit` rows of the register after `after` (from its first row when null). */
export const getScheduleDrugPage = (dates: ReportDates, limit: number, after: ScheduleCursor | null = null) =>
  invokeCommand<ScheduleDrugPage>('get_schedule_drug_report', { ...dates, limit, after });
