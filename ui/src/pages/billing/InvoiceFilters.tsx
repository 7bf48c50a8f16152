import { Combobox } from '../../components/Combobox';
import { PatientPicker, type PatientSearch } from '../../components/patients';
import { INVOICE_STATUS_FILTERS } from './paymentModes';

export interface InvoiceFiltersProps {
  /** The filter's own patient search; "All patients" comes first. */
  patientSearch: PatientSearch;
  patientId: string;
  onPatientChange: (patientId: string) => void;
  status: string;
  onStatusChange: (status: string) => void;
}

/** The patient and payment-status filters over a list of invoices. */
export function InvoiceFilters({
  patientSearch,
  patientId,
  onPatientChange,
  status,
  onStatusChange,
}: InvoiceFiltersProps) {
  return (
    <>
      <PatientPicker
        variant="filter"
        search={patientSearch}
        value={patientId}
        onChange={onPatientChange}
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
