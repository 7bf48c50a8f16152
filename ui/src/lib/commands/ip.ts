// Typed calls of the IP admission commands.
import { invokeCommand } from '../invoke';

export type AdmissionStatus = 'admitted' | 'discharged';

export interface IpAdmission {
  id: string;
  admissionNumber: string;
  patientId: string;
  admittedAt: string;
  ward: string | null;
  bedNumber: string | null;
  admittingDoctor: string | null;
  reason: string | null;
  status: AdmissionStatus | string;
  dischargedAt: string | null;
  /** The patient's name, read with the row; null when the patient is not on file. */
  patientName: string | null;
}

export interface AdmitPatientArgs {
  patientId: string;
  ward: string | null;
  bedNumber: string | null;
  admittingDoctor: string | null;
  reason: string | null;
}

export const admitPatient = (args: AdmitPatientArgs) => invokeCommand<IpAdmission>('admit_patient', { ...args });

/** The most admissions the list is answered: the newest. */
export const ADMISSION_LIST_LIMIT = 250;

/** The newest 250 admissions, optionally of one patient and/or in one status. */
export const listAdmissions = (patientId: string | null, status: string | null) =>
  invokeCommand<IpAdmission[]>('list_admissions', { patientId, status });

export const getAdmission = (admissionId: string) => invokeCommand<IpAdmission>('get_admission', { admissionId });
