// The datasets each module offers for CSV export, in display order. The ids are the dataset ids
// the export command knows.

import type { ModuleId } from '../../../stores/session';

export interface ExportDatasetOption {
  id: string;
  label: string;
  description: string;
}

export const EXPORT_DATASET_OPTIONS: Record<ModuleId, ExportDatasetOption[]> = {
  reception: [
    {
      id: 'patients',
      label: 'Patients',
      description: 'Patient master with legal name, national health ID, phone, and local sync metadata.',
    },
    { id: 'doctors', label: 'Doctors', description: 'Doctor directory with registration and speciality details.' },
    { id: 'op_visits', label: 'OP Visits', description: 'Outpatient registration and visit history.' },
    { id: 'ip_admissions', label: 'IP Admissions', description: 'Admission records and inpatient stay details.' },
    {
      id: 'discharge_summaries',
      label: 'Discharge Summaries',
      description: 'Draft and finalized discharge documents.',
    },
    {
      id: 'invoices',
      label: 'Invoices',
      description: 'Reception billing headers for OP, IP, and lab-linked bills on this machine.',
    },
    {
      id: 'invoice_items',
      label: 'Invoice Items',
      description: 'Line items belonging to the local reception invoices.',
    },
    {
      id: 'invoice_payments',
      label: 'Invoice Payments',
      description: 'Payments recorded against local reception invoices.',
    },
  ],
  pharmacy: [
    { id: 'suppliers', label: 'Suppliers', description: 'Supplier master with contact and ledger fields.' },
    { id: 'products', label: 'Products', description: 'Product catalog including schedule and narcotic flags.' },
    { id: 'purchases', label: 'Purchases / GRN', description: 'Purchase headers created on this pharmacy computer.' },
    {
      id: 'purchase_items',
      label: 'Purchase Items',
      description: 'GRN line items, batches, expiry, and pricing snapshots.',
    },
    { id: 'purchase_payments', label: 'Purchase Payments', description: 'Supplier payment entries against purchases.' },
    { id: 'purchase_returns', label: 'Purchase Returns', description: 'Purchase return headers issued to suppliers.' },
    {
      id: 'purchase_return_items',
      label: 'Purchase Return Items',
      description: 'Returned batch lines and quantities.',
    },
    {
      id: 'supplier_credits',
      label: 'Supplier Credits',
      description: 'Credit notes available for later application or refund.',
    },
    {
      id: 'supplier_credit_applications',
      label: 'Credit Applications',
      description: 'How supplier credits were applied to purchases.',
    },
    {
      id: 'supplier_credit_refunds',
      label: 'Credit Refunds',
      description: 'Cash refunds recorded from supplier credits.',
    },
    { id: 'storage_locations', label: 'Storage Locations', description: 'Inventory storage and rack labels.' },
    {
      id: 'supplier_orders',
      label: 'Supplier Orders',
      description: 'Special-item and regular supplier follow-up orders.',
    },
    { id: 'sales', label: 'Sales', description: 'POS billing headers with payment status and void details.' },
    { id: 'sale_items', label: 'Sale Items', description: 'Dispensed line items with batches and tax values.' },
    { id: 'sale_payments', label: 'Sale Payments', description: 'All payment mode entries used in pharmacy bills.' },
    { id: 'sale_returns', label: 'Sale Returns', description: 'Return headers with refund summaries.' },
    {
      id: 'sale_return_items',
      label: 'Sale Return Items',
      description: 'Returned sale lines and restored quantities.',
    },
  ],
  lab: [
    {
      id: 'lab_test_templates',
      label: 'Test Templates',
      description: 'Panel and free-text test templates available in the lab.',
    },
    {
      id: 'lab_test_template_fields',
      label: 'Template Fields',
      description: 'Reference ranges, units, and sort order for panel parameters.',
    },
    { id: 'lab_reports', label: 'Lab Reports', description: 'Ordered and finalized lab reports on this workstation.' },
    {
      id: 'lab_report_fields',
      label: 'Lab Report Fields',
      description: 'Per-parameter recorded values for panel reports.',
    },
    {
      id: 'invoices',
      label: 'Invoices',
      description: 'Lab billing headers created from ordered tests on this computer.',
    },
    { id: 'invoice_items', label: 'Invoice Items', description: 'Local lab invoice line items.' },
    { id: 'invoice_payments', label: 'Invoice Payments', description: 'Payments recorded against local lab invoices.' },
    {
      id: 'xray_test_templates',
      label: 'X-Ray Studies',
      description: 'Built-in and custom X-ray study catalog with prices.',
    },
    {
      id: 'xray_orders',
      label: 'X-Ray Orders',
      description: 'Ordered X-ray studies on this workstation -- no results, order/billing only.',
    },
    {
      id: 'xray_invoices',
      label: 'X-Ray Invoices',
      description: 'X-ray billing headers created from ordered studies on this computer.',
    },
    { id: 'xray_invoice_items', label: 'X-Ray Invoice Items', description: 'Local X-ray invoice line items.' },
    {
      id: 'xray_invoice_payments',
      label: 'X-Ray Invoice Payments',
      description: 'Payments recorded against local X-ray invoices.',
    },
    {
      id: 'usg_test_templates',
      label: 'USG Studies',
      description: 'Built-in and custom USG study catalog with prices.',
    },
    {
      id: 'usg_orders',
      label: 'USG Orders',
      description: 'Ordered USG studies on this workstation -- no results, order/billing only.',
    },
    {
      id: 'usg_invoices',
      label: 'USG Invoices',
      description: 'USG billing headers created from ordered studies on this computer.',
    },
    { id: 'usg_invoice_items', label: 'USG Invoice Items', description: 'Local USG invoice line items.' },
    {
      id: 'usg_invoice_payments',
      label: 'USG Invoice Payments',
      description: 'Payments recorded against local USG invoices.',
    },
  ],
  reports: [],
};
