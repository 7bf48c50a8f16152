import { useMemo } from 'react';
import { Combobox, type ComboboxOption } from '../../components/Combobox';
import { INVOICE_STATUS_FILTERS } from './paymentModes';

export interface InvoiceFiltersProps {
  /** The screen's patients as picker options; "All patients" comes first. */
  patientOptions: readonly ComboboxOption[];
  patientId: string;
  onPatientChange: (patientId: string) => void;
  status: string;
  onStatusChange: (status: string) => void;
}

/** The patient and payment-status filters over a list of invoices. */
export function InvoiceFilters({
  patientOptions,
  patientId,
  onPatientChange,
  status,
  onStatusChange,
}: InvoiceFiltersProps) {
  const options = useMemo(() => [{ id: '', name: 'All patients' }, ...patientOptions], [patientOptions]);
  return (
    <>
      <Combobox
        options={options}
        value={patientId}
        onChange={onPatientChange}
        placeholder="Filter by patient"
        ariaLabel="Filter by patient"
        size="sm"
      />
      <Combobox
        options={INVOICE_STATUS_FILTERS}
        value={status}
        onChange={onStatusChange}
        placeholder="All statuses"
        ariaLabel="Filter by status"
        size="sm"
      />
    </>
  );
}
