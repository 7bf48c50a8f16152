// What the billing page reads of reception's typed calls (patients come through the shared
// patient pieces, components/patients).
export { createOpVisitFromInvoice, listOpVisits } from '../../lib/commands/op';
import { listAdmissions as listAdmissionsBy } from '../../lib/commands/ip';

/** Every admission of the patient, whatever its status. */
export const listAdmissions = (patientId: string) => listAdmissionsBy(patientId, null);
