// What the mirror viewer offers of each source: its datasets in the selector's order, each with
// a label and the payload keys it shows as columns, and how one cell is written.
import { formatDate, formatMoney } from '../../lib/format';
import type { SourceModule } from './reportSources';

export type MirrorCellKind = 'date' | 'currency' | 'flag' | 'number';

export interface MirrorColumn {
  label: string;
  key: string;
  kind?: MirrorCellKind;
}

export interface MirrorDataset {
  id: string;
  label: string;
  columns: MirrorColumn[];
}

const col = (label: string, key: string, kind?: MirrorCellKind): MirrorColumn =>
  kind ? { label, key, kind } : { label, key };

const INVOICES: MirrorDataset = {
  id: 'invoices',
  label: 'Invoices',
  columns: [
    col('Invoice #', 'invoiceNumber'),
    col('Patient', 'patientName'),
    col('Source', 'sourceType'),
    col('Date', 'invoiceDate', 'date'),
    col('Net', 'netAmount', 'currency'),
    col('Paid', 'amountPaid', 'currency'),
    col('Status', 'paymentStatus'),
  ],
};

const PAYMENTS: MirrorDataset = {
  id: 'invoice_payments',
  label: 'Payments',
  columns: [
    col('Invoice #', 'invoiceNumber'),
    col('Source', 'sourceType'),
    col('Amount', 'amount', 'currency'),
    col('Mode', 'paymentMode'),
    col('Paid At', 'paidAt', 'date'),
  ],
};

export const MIRROR_DATASET_COLUMNS: Record<SourceModule, MirrorDataset[]> = {
  reception: [
    {
      id: 'op_visits',
      label: 'OP Registrations',
      columns: [
        col('Visit #', 'visitNumber'),
        col('Patient', 'patientName'),
        col('Date', 'visitDate', 'date'),
        col('Doctor', 'doctorName'),
        col('Department', 'department'),
        col('Status', 'status'),
      ],
    },
    {
      id: 'ip_admissions',
      label: 'IP Admissions',
      columns: [
        col('Admission #', 'admissionNumber'),
        col('Patient', 'patientName'),
        col('Admitted', 'admittedAt', 'date'),
        col('Ward', 'ward'),
        col('Doctor', 'admittingDoctor'),
        col('Status', 'status'),
        col('Discharged', 'dischargedAt', 'date'),
        col('Type', 'dischargeType'),
      ],
    },
    INVOICES,
    PAYMENTS,
    {
      id: 'patients_summary',
      label: 'Patients',
      columns: [
        col('MRN', 'mrn'),
        col('Name', 'name'),
        col('Phone', 'phone'),
        col('Age', 'age', 'number'),
        col('Sex', 'sex'),
        col('Type', 'recordType'),
        col('Registered', 'createdAt', 'date'),
      ],
    },
  ],
  pharmacy: [
    {
      id: 'sales',
      label: 'Sales',
      columns: [
        col('Bill #', 'billNumber'),
        col('Date', 'billDate', 'date'),
        col('Patient', 'patientName'),
        col('Net', 'netAmount', 'currency'),
        col('Paid', 'amountPaid', 'currency'),
        col('Payment', 'paymentStatus'),
        col('Status', 'billStatus'),
        col('Void Reason', 'voidReason'),
      ],
    },
    {
      id: 'sale_returns',
      label: 'Sale Returns',
      columns: [
        col('Return #', 'returnNumber'),
        col('Bill #', 'billNumber'),
        col('Refund', 'refundAmount', 'currency'),
        col('Mode', 'refundMode'),
        col('Date', 'createdAt', 'date'),
        col('By', 'createdBy'),
      ],
    },
    {
      id: 'purchases',
      label: 'Purchases / GRNs',
      columns: [
        col('GRN #', 'grnNumber'),
        col('Invoice #', 'invoiceNumber'),
        col('Date', 'invoiceDate', 'date'),
        col('Supplier', 'supplierName'),
        col('Amount', 'totalAmount', 'currency'),
        col('Opening', 'isOpeningStock', 'flag'),
        col('Voided By', 'voidedBy'),
      ],
    },
    {
      id: 'purchase_returns',
      label: 'Supplier Returns',
      columns: [
        col('Return #', 'returnNumber'),
        col('GRN #', 'grnNumber'),
        col('Supplier', 'supplierName'),
        col('Value', 'totalValue', 'currency'),
        col('Date', 'createdAt', 'date'),
      ],
    },
    {
      id: 'purchase_payments',
      label: 'Supplier Payments',
      columns: [
        col('GRN #', 'grnNumber'),
        col('Supplier', 'supplierName'),
        col('Mode', 'paymentMode'),
        col('Amount', 'amount', 'currency'),
        col('Date', 'paymentDate', 'date'),
      ],
    },
    {
      id: 'supplier_credits',
      label: 'Supplier Credits',
      columns: [
        col('Supplier', 'supplierName'),
        col('Source', 'sourceType'),
        col('Return #', 'returnNumber'),
        col('Original', 'originalAmount', 'currency'),
        col('Remaining', 'remainingAmount', 'currency'),
        col('Status', 'status'),
      ],
    },
    {
      id: 'stock_batches',
      label: 'Stock / Batches',
      columns: [
        col('Product', 'productName'),
        col('Batch', 'batchNumber'),
        col('Expiry', 'expiryDate', 'date'),
        col('Qty', 'currentQuantity', 'number'),
        col('Cost', 'purchasePrice', 'currency'),
        col('MRP', 'mrp', 'currency'),
        col('Location', 'storageLocation'),
      ],
    },
    {
      id: 'products',
      label: 'Products',
      columns: [
        col('Name', 'name'),
        col('Type', 'itemType'),
        col('Manufacturer', 'manufacturerName'),
        col('Schedule', 'drugSchedule'),
        col('Narcotic', 'isNarcotic', 'flag'),
      ],
    },
    {
      id: 'schedule_movements',
      label: 'Schedule / Narcotics Movement',
      columns: [
        col('Date', 'date', 'date'),
        col('Type', 'movementType'),
        col('Product', 'productName'),
        col('Schedule', 'drugSchedule'),
        col('Narcotic', 'isNarcotic', 'flag'),
        col('Batch', 'batchNumber'),
        col('Qty', 'quantity', 'number'),
        col('Party', 'partyName'),
        col('Reference', 'reference'),
      ],
    },
  ],
  lab: [
    {
      id: 'lab_orders',
      label: 'Lab Orders',
      columns: [
        col('Test', 'templateName'),
        col('Patient', 'patientName'),
        col('Doctor', 'doctorName'),
        col('Ordered', 'orderDate', 'date'),
        col('Status', 'status'),
        col('Invoice #', 'invoiceNumber'),
      ],
    },
    INVOICES,
    PAYMENTS,
    {
      id: 'xray_orders',
      label: 'X-Ray Orders',
      columns: [
        col('Study', 'templateName'),
        col('Patient', 'patientName'),
        col('Ordered', 'orderDate', 'date'),
        col('Invoice #', 'invoiceNumber'),
      ],
    },
    {
      id: 'usg_orders',
      label: 'USG Orders',
      columns: [
        col('Study', 'templateName'),
        col('Patient', 'patientName'),
        col('Ordered', 'orderDate', 'date'),
        col('Invoice #', 'invoiceNumber'),
      ],
    },
    {
      id: 'lab_templates',
      label: 'Test Catalog',
      columns: [
        col('Test', 'name'),
        col('Category', 'category'),
        col('Type', 'reportType'),
        col('Price', 'defaultPrice', 'currency'),
      ],
    },
  ],
};

/**
 * A mirrored row's payload as an object: the parsed text when it holds a JSON object, else an
 * empty object (a text that does not parse, an array, null or a scalar).
 */
export function parsePayloadObject(text: string): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(text);
    if (value !== null && typeof value === 'object' && !Array.isArray(value)) {
      return value as Record<string, unknown>;
    }
  } catch {
    // not JSON: nothing to show
  }
  return {};
}

/** One cell of the mirror table, always as plain text. */
export function formatMirrorCell(value: unknown, kind?: MirrorCellKind): string {
  if (value === null || value === undefined || value === '') return '—';
  switch (kind) {
    case 'currency':
      return typeof value === 'number' ? formatMoney(value) : plainText(value);
    case 'date':
      return formatDate(plainText(value));
    case 'flag':
      return value === 1 || value === true ? 'Yes' : 'No';
    default:
      return plainText(value);
  }
}

// Whatever another computer sent, written out as text.
function plainText(value: unknown): string {
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}
