// The reception commands the billing page reads (patients, visits, admissions). Reception owns
// them; this module declares only the fields billing uses.
import { invokeCommand } from '../../lib/invoke';

export interface PatientRecord {
  id: string;
  name: string;
  legalName: string;
  mrn: string | null;
  phone: string;
}

export interface OpVisitSummary {
  id: string;
  visitNumber: string;
  visitDate: string;
  status: string;
}

export interface AdmissionSummary {
  id: string;
  admissionNumber: string;
  admittedAt: string;
}

export const listPatients = (search: string | null) =>
  invokeCommand<PatientRecord[]>('list_patients', { search });

export const listOpVisits = (patientId: string) =>
  invokeCommand<OpVisitSummary[]>('list_op_visits', { patientId });

export const listAdmissions = (patientId: string) =>
  invokeCommand<AdmissionSummary[]>('list_admissions', { patientId, status: null });

export const createOpVisitFromInvoice = (invoiceId: string) =>
  invokeCommand<unknown>('create_op_visit_from_invoice', { invoiceId });

/** Picker option of a patient: name, MRN and phone, the empty ones left out. */
export function patientOptionName(p: PatientRecord): string {
  return [p.name, p.mrn ?? '', p.phone].filter((part) => part && part.trim()).join(' · ');
}
