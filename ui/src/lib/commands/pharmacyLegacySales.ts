// Typed call of the legacy sales-history import.
import { invokeLargeCommand } from '../invoke';
import type { Money } from '../money';

export interface LegacySaleImportItem {
  productName: string;
  batchNumber: string | null;
  expiryDate: string | null;
  /**
   * The units sold; the cell's text when it is not a number ("two"), null when it is empty: the
   * backend refuses the invoice of a quantity that is not a whole number above 0.
   */
  quantity: number | string | null;
  amount: Money;
  gstAmount: Money;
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
  totalAmount: Money;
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

/**
 * `dateFormat` is the installation's date format: the backend reads a date written with
 * numbers only (03/04/2024) month first for month_day_year, day first otherwise. Every invoice
 * of the file is sent, written a slice at a time (`onProgress` hears how far).
 */
export const importLegacySalesHistory = (
  invoices: LegacySaleImportInvoice[],
  dateFormat: string,
  onProgress?: (fraction: number) => void,
) =>
  invokeLargeCommand<ImportLegacySalesResult>(
    'import_legacy_sales_history',
    { input: { invoices, dateFormat } },
    onProgress,
  );
