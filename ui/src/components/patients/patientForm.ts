// Rules of the patient form shared by the patients page and the register-patient dialog.
import type { ComboboxOption } from '../Combobox';
import { filterComboboxOptions } from '../../lib/combobox';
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

/** The fields typed for a patient besides the name. */
export type PatientDetail = 'legalName' | 'phone' | 'abhaId' | 'age' | 'sex' | 'address';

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
  /** The stored patient the form was filled from; null on a new patient's form. */
  saved: PatientRecord | null;
  /** The details typed since the form was started or filled. */
  typed: readonly PatientDetail[];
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
    saved: null,
    typed: [],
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
    saved: p,
    typed: [],
  };
}

/** A new name; the legal name follows it until it has been edited by hand. */
export function withName(form: PatientForm, name: string): PatientForm {
  return form.legalNameTouched ? { ...form, name } : { ...form, name, legalName: name };
}

export function withLegalName(form: PatientForm, legalName: string): PatientForm {
  return { ...withDetail(form, 'legalName', legalName), legalNameTouched: true };
}

/** A detail typed or chosen by hand. */
export function withDetail(form: PatientForm, detail: PatientDetail, value: string): PatientForm {
  const typed = form.typed.includes(detail) ? form.typed : [...form.typed, detail];
  return { ...form, [detail]: value, typed };
}

/** The first reason the form cannot be saved, or null. */
export function patientFormError(form: PatientForm): string | null {
  if (!form.name.trim()) return 'Patient name is required.';
  if (!form.phone.trim()) return 'Phone number is required.';
  return typedPhoneProblem(form.phone);
}

/**
 * The save request of the form; the backend keeps the phone's digits and checks the rest. An
 * edit carries the `updatedAt` of the stored patient the form was filled from, so a save over a
 * change made meanwhile in another window is refused rather than undoing it.
 */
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
    updatedAt: id !== null && form.saved?.id === id ? form.saved.updatedAt : null,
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

/**
 * A name as it tells one person from another: spaces at the ends or between the words, letter
 * case and the Unicode form a keyboard or a paste gave the letters in do not make another person.
 */
function nameKey(name: string): string {
  return name.normalize('NFC').trim().replace(/\s+/gu, ' ').toLocaleLowerCase();
}

/**
 * Whether saving the form would give the stored patient it was filled from another name. A
 * saved patient stays open in the form, and a family shares one phone, so the next person typed
 * over the form may differ from the one saved in the name alone: the page asks before such a
 * save, and a corrected spelling is confirmed as an update.
 */
export function renamesSavedPatient(form: PatientForm): boolean {
  return form.saved !== null && nameKey(form.name) !== nameKey(form.saved.name ?? '');
}

/**
 * The form as a new patient's: the name and phone on it, and only the details typed since it
 * was filled. The stored patient's own details (legal name, age, sex, address, health ID) stay
 * theirs; without a legal name typed for the new patient, it follows their name again.
 */
export function asNewPatient(form: PatientForm): PatientForm {
  const typedFor = (detail: 'abhaId' | 'age' | 'sex' | 'address') => (form.typed.includes(detail) ? form[detail] : '');
  const legalTyped = form.typed.includes('legalName');
  return {
    ...emptyPatientForm(form.name),
    legalName: legalTyped ? form.legalName : form.name,
    legalNameTouched: legalTyped,
    phone: form.phone,
    abhaId: typedFor('abhaId'),
    age: typedFor('age'),
    sex: typedFor('sex'),
    address: typedFor('address'),
    typed: form.typed,
  };
}

/** A picker option's label: name, MRN and phone, leaving out the empty ones. */
export function patientOptionName(p: Pick<PatientRecord, 'name' | 'mrn' | 'phone'>): string {
  return [p.name, p.mrn, p.phone].filter((part): part is string => Boolean(part && part.trim())).join(' · ');
}

export function patientOptions(patients: readonly PatientRecord[]): ComboboxOption[] {
  return patients.map((p) => ({ id: p.id, name: patientOptionName(p) }));
}

/**
 * A picker's rows for what is typed, from the patients the register found for it (newest
 * first): those whose label holds the text ranked as a picker ranks its options (the label
 * starting with it first, then by where it stands), then those found by a detail the label does
 * not show (legal name, health ID), newest first.
 */
export function patientRowsFor(patients: readonly PatientRecord[], query: string): ComboboxOption[] {
  const options = patientOptions(patients);
  const ranked = filterComboboxOptions(options, query);
  if (ranked.length === options.length) return ranked;
  const shown = new Set(ranked.map((o) => o.id));
  return [...ranked, ...options.filter((o) => !shown.has(o.id))];
}

/** Under a capped list of patients when the register found more than it shows. */
export const MORE_PATIENTS_MATCH = 'More patients match: type more of the name, or the MRN or phone.';

export type PatientPickerVariant = 'registration' | 'pos' | 'billing' | 'admission' | 'filter';

export interface PatientPickerConfig {
  placeholder: string;
  /** The "New patient" row: offered for an empty query too, with this many results at most. */
  create: null | { whenEmpty: boolean; maxResults?: number };
  /** A first row that stands for no patient chosen (id ""), in a list's filter. */
  noPatientRow?: string;
}

export const PATIENT_PICKER_VARIANTS: Record<PatientPickerVariant, PatientPickerConfig> = {
  registration: { placeholder: 'Search patient by name/MRN/phone', create: { whenEmpty: true, maxResults: 4 } },
  pos: { placeholder: 'Counter sale — no patient', create: { whenEmpty: true, maxResults: 4 } },
  billing: { placeholder: 'Search registered patient', create: { whenEmpty: false } },
  admission: { placeholder: 'Search patient by name/MRN/phone', create: null },
  filter: { placeholder: 'Filter by patient', create: null, noPatientRow: 'All patients' },
};
