// Typed calls of the patient commands: registration, the list and search, the CSV import and the
// exact-MRN lookup.
import { invokeCommand, invokeLargeCommand } from '../invoke';

export interface PatientRecord {
  id: string;
  name: string;
  legalName: string;
  mrn: string | null;
  phone: string;
  abhaId: string | null;
  age: number | null;
  sex: string | null;
  address: string | null;
  recordType: 'registered' | 'walkin' | string;
  /** When the stored record last changed: an edit sends back the one its form was filled with. */
  updatedAt: string;
}

export interface SavePatientArgs {
  id: string | null;
  name: string;
  legalName: string | null;
  phone: string;
  abhaId: string | null;
  age: number | null;
  sex: string | null;
  address: string | null;
  /**
   * The `updatedAt` of the record the form edits: the save is refused, and nothing written, when
   * the patient has changed since. Null saves over whatever is stored (a new patient).
   */
  updatedAt: string | null;
}

export const savePatient = (args: SavePatientArgs) => invokeCommand<PatientRecord>('save_patient', { ...args });

export const getPatient = (patientId: string) => invokeCommand<PatientRecord>('get_patient', { patientId });

/** The most patients the list is answered, with a search or without: the newest. */
export const PATIENT_LIST_LIMIT = 250;

/** The newest 250 patients, or those matching the search (name, legal name, MRN, phone, health id). */
export const listPatients = (search: string | null) => invokeCommand<PatientRecord[]>('list_patients', { search });

export interface PatientImportRow {
  name: string;
  phone: string;
  legalName: string | null;
  mrn: string | null;
  abhaId: string | null;
  age: number | null;
  sex: string | null;
  address: string | null;
}

export interface PatientImportRowResult {
  rowNumber: number;
  imported: boolean;
  reason: string | null;
  mrn: string | null;
}

export interface PatientImportResult {
  imported: number;
  skipped: number;
  rows: PatientImportRowResult[];
}

/** Every row of the file, written a slice at a time. */
export const importPatientsCsv = (rows: PatientImportRow[]) =>
  invokeLargeCommand<PatientImportResult>('import_patients_csv', { rows });

export interface PatientLookupRow {
  id: string;
  name: string;
  mrn: string | null;
  phone: string;
  matchedExisting: boolean;
}

export const lookupPatientByMrn = (mrn: string, organizationId: string | null = null) =>
  invokeCommand<PatientLookupRow | null>('lookup_patient_by_mrn', { mrn, organizationId });
