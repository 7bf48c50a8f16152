// Typed calls of the doctor directory, its lookup lists and the remembered local doctor names.
import { invokeCommand } from '../invoke';
import type { Money } from '../money';

export interface DoctorRecord {
  id: string;
  name: string;
  registrationNumber: string;
  phone: string | null;
  degree: string | null;
  specialityId: string | null;
  specialityName: string | null;
  designationId: string | null;
  designationName: string | null;
  medicalCouncilId: string | null;
  medicalCouncilName: string | null;
  /** When the stored record last changed: an edit sends back the one its form was filled with. */
  updatedAt: string;
}

export interface DoctorListItem extends DoctorRecord {
  totalBills: number;
  totalSales: Money;
  lastBillDate: string | null;
  lastBillNumber: string | null;
}

export interface DoctorLookupItem {
  id: string;
  name: string;
}

export interface DoctorSearchHit {
  id: string;
  name: string;
  registrationNumber: string;
  phone: string | null;
  degree: string | null;
  specialityName: string | null;
}

export interface SaveDoctorArgs {
  id: string | null;
  name: string;
  registrationNumber: string;
  phone: string | null;
  degree: string | null;
  specialityId: string | null;
  designationId: string | null;
  medicalCouncilId: string | null;
  organizationId: string | null;
  facilityId: string | null;
  createdBy: string | null;
  /**
   * The `updatedAt` of the record the form edits: the save is refused, and nothing written, when
   * the doctor has changed since. Null for a new doctor.
   */
  updatedAt: string | null;
}

export const saveDoctor = (args: SaveDoctorArgs) => invokeCommand<DoctorRecord>('save_doctor', { ...args });

export interface ListDoctorsArgs {
  organizationId: string | null;
  facilityId: string | null;
  search: string | null;
}

export const listDoctors = (args: ListDoctorsArgs = { organizationId: null, facilityId: null, search: null }) =>
  invokeCommand<DoctorListItem[]>('list_doctors', { ...args });

export const searchDoctorsForBilling = (search: string) =>
  invokeCommand<DoctorSearchHit[]>('search_doctors_for_billing', { organizationId: null, facilityId: null, search });

export type DoctorLookupKind = 'speciality' | 'designation' | 'medicalCouncil';

const LIST_COMMANDS: Record<DoctorLookupKind, string> = {
  speciality: 'list_specialities',
  designation: 'list_designations',
  medicalCouncil: 'list_medical_councils',
};

const SAVE_COMMANDS: Record<DoctorLookupKind, string> = {
  speciality: 'save_speciality_lookup',
  designation: 'save_designation_lookup',
  medicalCouncil: 'save_medical_council_lookup',
};

export const listDoctorLookup = (kind: DoctorLookupKind, organizationId: string | null) =>
  invokeCommand<DoctorLookupItem[]>(LIST_COMMANDS[kind], { organizationId });

/** The entry that carries this name now: an existing one (any letter case) or a new one. */
export const saveDoctorLookup = (
  kind: DoctorLookupKind,
  name: string,
  organizationId: string | null,
  createdBy: string | null,
) => invokeCommand<DoctorLookupItem>(SAVE_COMMANDS[kind], { organizationId, name, createdBy });

export const listLocalDoctorNames = () => invokeCommand<string[]>('list_local_doctor_names');

export const saveLocalDoctorName = (name: string) => invokeCommand<null>('save_local_doctor_name', { name });
