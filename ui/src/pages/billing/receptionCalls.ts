// What the billing page reads of reception: its typed calls, and the picker text of a patient.
import type { PatientRecord } from '../../lib/commands/patients';

export { listPatients, type PatientRecord } from '../../lib/commands/patients';
export { createOpVisitFromInvoice, listOpVisits } from '../../lib/commands/op';
import { listAdmissions as listAdmissionsBy } from '../../lib/commands/ip';

/** Every admission of the patient, whatever its status. */
export const listAdmissions = (patientId: string) => listAdmissionsBy(patientId, null);

/** Picker option of a patient: name, MRN and phone, the empty ones left out. */
export function patientOptionName(p: PatientRecord): string {
  return [p.name, p.mrn ?? '', p.phone].filter((part) => part && part.trim()).join(' · ');
}
