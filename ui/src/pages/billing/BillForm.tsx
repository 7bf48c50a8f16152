import { Button } from '../../components/Button';
import { Combobox } from '../../components/Combobox';
import { Field } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import { PatientPicker } from '../../components/patients';
import { formatMoney } from '../../lib/format';
import { LineItemEditor } from './LineItemEditor';
import type { BillingPageState } from './useBillingPage';

const BILL_SOURCE_OPTIONS = [
  { id: 'OP', name: 'OP visit' },
  { id: 'IP', name: 'IP admission' },
];

/** The bill being written, new or a draft: patient, source, lines, discount and tax. */
export function BillForm({ page }: { page: BillingPageState }) {
  const { patients, form, setForm, sourceOptions, sourcePlaceholder, net } = page;
  return (
    <div className="bill-form">
      <div className="bill-form__grid">
        <Field id="bill-patient" label="Patient (optional)">
          <PatientPicker
            id="bill-patient"
            variant="billing"
            search={patients}
            value={form.patientId}
            onChange={(id) => setForm((f) => ({ ...f, patientId: id }))}
            ariaLabel="Patient (optional)"
          />
        </Field>
        <Field id="bill-source" label="Source">
          <Combobox
            id="bill-source"
            options={BILL_SOURCE_OPTIONS}
            value={form.sourceType}
            onChange={(id) => setForm((f) => ({ ...f, sourceType: id === 'IP' ? 'IP' : 'OP' }))}
            ariaLabel="Source"
          />
        </Field>
        <Field id="bill-source-id" label="Source ID (optional)">
          <Combobox
            id="bill-source-id"
            options={sourceOptions}
            // No source chosen shows the placeholder (what the picker offers), not the
            // "None (standalone bill)" row that stands for the same empty id.
            value={form.sourceId || null}
            onChange={(id) => setForm((f) => ({ ...f, sourceId: id }))}
            placeholder={sourcePlaceholder}
            ariaLabel="Source ID (optional)"
            loading={page.sourcesLoading}
          />
        </Field>
      </div>
      <LineItemEditor
        lines={form.lines}
        onChange={(lines) => setForm((f) => ({ ...f, lines }))}
        descriptionPlaceholder="Consultation or service"
      />
      <div className="bill-form__totals">
        <Field id="bill-discount" label="Discount">
          <input
            id="bill-discount"
            className="k-input"
            type="number"
            min={0}
            value={form.discount}
            onChange={(e) => setForm((f) => ({ ...f, discount: e.target.value }))}
          />
        </Field>
        <Field id="bill-tax" label="Tax">
          <input
            id="bill-tax"
            className="k-input"
            type="number"
            min={0}
            value={form.tax}
            onChange={(e) => setForm((f) => ({ ...f, tax: e.target.value }))}
          />
        </Field>
        <div className="bill-form__net">
          <span>Net Amount</span>
          <strong>{formatMoney(net)}</strong>
        </div>
      </div>
    </div>
  );
}

/** The bill's actions: discard a draft, save it, or create the invoice. */
export function BillFormButtons({ page, draftId }: { page: BillingPageState; draftId: string | null }) {
  const { busy, guard, discardDraft, saveDraft, create } = page;
  return (
    <div className="bill-form__actions">
      {draftId && (
        <Button variant="ghost" onClick={() => void discardDraft(draftId)} disabled={busy.deleting}>
          Discard
        </Button>
      )}
      <Button variant="secondary" onClick={saveDraft} disabled={busy.saving} {...guard.buttonMarks}>
        {(busy.saving || guard.waiting === 'saveDraft') && <Spinner size={14} />}
        {draftId ? 'Update Draft' : 'Save Draft'}
      </Button>
      <Button onClick={create} disabled={busy.creating} {...guard.buttonMarks}>
        {(busy.creating || guard.waiting === 'create') && <Spinner size={14} />}
        Create Invoice
      </Button>
    </div>
  );
}
