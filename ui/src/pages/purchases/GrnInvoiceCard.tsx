import { Card } from '../../components/Card';
import { Field } from '../../components/Field';
import { InputField } from './InputField';
import { SupplierPicker } from './SupplierPicker';
import type { GrnPageState } from './useGrnPage';
import { NAME_MAX_CHARS, NOTE_MAX_CHARS } from '../../lib/textLimits';

/** The supplier invoice's head: supplier, number, dates and notes. */
export function GrnInvoiceCard({ page }: { page: GrnPageState }) {
  const { header, setHeader, headerInput, suppliers, suppliersLoading } = page;
  return (
    <Card className="grn-invoice">
      <div className="grn-invoice__grid">
        <Field id="grn-supplier" label="Supplier">
          <SupplierPicker
            id="grn-supplier"
            suppliers={suppliers}
            loading={suppliersLoading}
            value={header.supplierId}
            onChange={(id) => setHeader((h) => ({ ...h, supplierId: id }))}
          />
        </Field>
        <InputField
          id="grn-invoice-number"
          label="Invoice Number"
          value={header.invoiceNumber}
          maxLength={NAME_MAX_CHARS}
          placeholder="e.g. INV-2025-001"
          onChange={headerInput('invoiceNumber')}
        />
        <InputField
          id="grn-invoice-date"
          label="Invoice Date"
          type="date"
          value={header.invoiceDate}
          onChange={headerInput('invoiceDate')}
        />
        <InputField
          id="grn-received-date"
          label="Received Date"
          type="date"
          value={header.receivedDate}
          onChange={headerInput('receivedDate')}
        />
        <InputField
          id="grn-notes"
          label="Notes"
          className="grn-invoice__notes"
          value={header.notes}
          maxLength={NOTE_MAX_CHARS}
          placeholder="Optional remarks"
          onChange={headerInput('notes')}
        />
      </div>
    </Card>
  );
}
