// Rules of the patient form shared by the patients page and the register-patient dialog.
import type { ComboboxOption } from '../Combobox';
import type { PatientRecord, SavePatientArgs } from '../../lib/commands/patients';
import { trimmedOrNull } from '../../lib/format';
import { typedPhoneProblem } from '../../lib/phone';

/** The oldest age the backend takes, in whole years. */
export const MAX_AGE_YEARS = 150;

export const SEX_OPTIONS: readonly ComboboxOption[] = [
  { id: '', name: 'Not specified' },
  { id: 'M', name: 'Male' },
  { id: 'F', name: 'Female' },
  { id: 'O', name: 'Other' },
];

export interface PatientForm {
  id: string | null;
  name: string;
  legalName: string;
  /** Once the legal name is edited by hand it no longer follows the name. */
  legalNameTouched: boolean;
  mrn: string;
  phone: string;
  abhaId: string;
  age: string;
  sex: string;
  address: string;
}

export function emptyPatientForm(name = ''): PatientForm {
  return {
    id: null,
    name,
    legalName: name,
    legalNameTouched: false,
    mrn: '',
    phone: '',
    abhaId: '',
    age: '',
    sex: '',
    address: '',
  };
}

export function patientFormFrom(p: PatientRecord): PatientForm {
  return {
    id: p.id,
    name: p.name ?? '',
    legalName: p.legalName ?? '',
    legalNameTouched: true,
    mrn: p.mrn ?? '',
    phone: p.phone ?? '',
    abhaId: p.abhaId ?? '',
    age: p.age === null || p.age === undefined ? '' : String(p.age),
    sex: p.sex ?? '',
    address: p.address ?? '',
  };
}

/** A new name; the legal name follows it until it has been edited by hand. */
export function withName(form: PatientForm, name: string): PatientForm {
  return form.legalNameTouched ? { ...form, name } : { ...form, name, legalName: name };
}

export function withLegalName(form: PatientForm, legalName: string): PatientForm {
  return { ...form, legalName, legalNameTouched: true };
}

/** The first reason the form cannot be saved, or null. */
export function patientFormError(form: PatientForm): string | null {
  if (!form.name.trim()) return 'Patient name is required.';
  if (!form.phone.trim()) return 'Phone number is required.';
  return typedPhoneProblem(form.phone);
}

/** The save request of the form; the backend keeps the phone's digits and checks the rest. */
export function savePatientArgs(form: PatientForm, id: string | null): SavePatientArgs {
  return {
    id,
    name: form.name.trim(),
    legalName: trimmedOrNull(form.legalName),
    phone: form.phone.trim(),
    abhaId: trimmedOrNull(form.abhaId),
    age: form.age.trim() ? Number(form.age) : null,
    sex: form.sex ? form.sex : null,
    address: trimmedOrNull(form.address),
  };
}

/** Which patient a form edits, in its heading: "Editing P-000008 · Ravi Kumar". */
export function editingHeading(p: Pick<PatientRecord, 'mrn' | 'name'>): string {
  return `Editing ${patientLabel(p)}`;
}

/** The MRN and the name, leaving out an empty MRN. */
export function patientLabel(p: Pick<PatientRecord, 'mrn' | 'name'>): string {
  return [p.mrn, p.name].filter((part): part is string => Boolean(part && part.trim())).join(' · ');
}

function phoneDigits(phone: string | null | undefined): string {
  return (phone ?? '').replace(/\D/g, '');
}

/**
 * Whether saving the form over the stored patient would change both the name and the phone:
 * what the next person's details typed over a saved patient's form look like, and never a
 * correction of one patient. The phone is compared by its digits, as the backend keeps them.
 */
export function changesWhoThePatientIs(form: PatientForm, stored: PatientRecord): boolean {
  const sameName = form.name.trim().toLocaleLowerCase() === (stored.name ?? '').trim().toLocaleLowerCase();
  return !sameName && phoneDigits(form.phone) !== phoneDigits(stored.phone);
}

/**
 * The form as a new patient's: what was typed over the stored patient's form. A field still
 * holding that patient's own value (legal name, age, sex, address, health ID) stays theirs and
 * is left empty, and the legal name then follows the new name.
 */
export function asNewPatient(form: PatientForm, stored: PatientRecord): PatientForm {
  const theirs = patientFormFrom(stored);
  const typed = (field: 'abhaId' | 'age' | 'sex' | 'address') => (form[field] === theirs[field] ? '' : form[field]);
  const legalTyped = form.legalName !== theirs.legalName;
  return {
    id: null,
    name: form.name,
    legalName: legalTyped ? form.legalName : form.name,
    legalNameTouched: legalTyped,
    mrn: '',
    phone: form.phone,
    abhaId: typed('abhaId'),
    age: typed('age'),
    sex: typed('sex'),
    address: typed('address'),
  };
}

/** A picker option's label: name, MRN and phone, leaving out the empty ones. */
export function patientOptionName(p: Pick<PatientRecord, 'name' | 'mrn' | 'phone'>): string {
  return [p.name, p.mrn, p.phone].filter((part): part is string => Boolean(part && part.trim())).join(' · ');
}

export function patientOptions(patients: readonly PatientRecord[]): ComboboxOption[] {
  return patients.map((p) => ({ id: p.id, name: patientOptionName(p) }));
}

export type PatientPickerVariant = 'registration' | 'pos' | 'billing' | 'admission' | 'filter';

export interface PatientPickerConfig {
  placeholder: string;
  /** The "New patient" row: offered for an empty query too, with this many results at most. */
  create: null | { whenEmpty: boolean; maxResults?: number };
}

export const PATIENT_PICKER_VARIANTS: Record<PatientPickerVariant, PatientPickerConfig> = {
  registration: { placeholder: 'Search patient by name/MRN/phone', create: { whenEmpty: true, maxResults: 4 } },
  pos: { placeholder: 'Counter sale — no patient', create: { whenEmpty: true, maxResults: 4 } },
  billing: { placeholder: 'Search registered patient', create: { whenEmpty: false } },
  admission: { placeholder: 'Search patient by name/MRN/phone', create: null },
  filter: { placeholder: 'Filter by patient', create: null },
};
