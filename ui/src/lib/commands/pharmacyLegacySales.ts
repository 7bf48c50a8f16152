// Typed call of the legacy sales-history import.
import { invokeCommand } from '../invoke';

export interface LegacySaleImportItem {
  productName: string;
  batchNumber: string | null;
  expiryDate: string | null;
  quantity: number;
  amount: number;
  gstAmount: number;
  hsnCode: string | null;
}

export interface LegacySaleImportInvoice {
  invoiceNumber: string;
  invoiceDate: string;
  patientName: string | null;
  phone: string | null;
  mrn: string | null;
  doctorName: string | null;
  paymentMethod: string | null;
  totalAmount: number;
  items: LegacySaleImportItem[];
}

export interface ImportLegacySalesResult {
  importedInvoices: number;
  skippedInvoices: number;
  importedItems: number;
  productsCreated: number;
  historicalBatchesCreated: number;
  errors: string[];
}

export const importLegacySalesHistory = (invoices: LegacySaleImportInvoice[]) =>
  invokeCommand<ImportLegacySalesResult>('import_legacy_sales_history', { input: { invoices } });
