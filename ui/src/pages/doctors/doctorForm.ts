// Rules of the doctors page: the form, the lookup names typed into it and their ids.
import type { DoctorListItem, DoctorLookupItem } from '../../lib/commands/doctors';

export interface DoctorForm {
  id: string | null;
  name: string;
  registrationNumber: string;
  phone: string;
  degree: string;
  specialityId: string;
  specialityName: string;
  designationId: string;
  designationName: string;
  medicalCouncilId: string;
  medicalCouncilName: string;
  /** The `updatedAt` of the stored doctor the form was filled from; null for a new doctor. */
  updatedAt: string | null;
}

export function emptyDoctorForm(): DoctorForm {
  return {
    id: null,
    name: '',
    registrationNumber: '',
    phone: '',
    degree: '',
    specialityId: '',
    specialityName: '',
    designationId: '',
    designationName: '',
    medicalCouncilId: '',
    medicalCouncilName: '',
    updatedAt: null,
  };
}

export function doctorFormFrom(d: DoctorListItem): DoctorForm {
  return {
    id: d.id,
    name: d.name ?? '',
    registrationNumber: String(d.registrationNumber ?? ''),
    phone: d.phone ?? '',
    degree: d.degree ?? '',
    specialityId: d.specialityId ?? '',
    specialityName: d.specialityName ?? '',
    designationId: d.designationId ?? '',
    designationName: d.designationName ?? '',
    medicalCouncilId: d.medicalCouncilId ?? '',
    medicalCouncilName: d.medicalCouncilName ?? '',
    updatedAt: d.updatedAt ?? null,
  };
}

const fold = (text: string) => text.trim().toLocaleLowerCase();

/** The id of the option whose name equals the typed text (trimmed, lower-cased), or ''. */
export function matchingLookupId(text: string, options: readonly DoctorLookupItem[]): string {
  const wanted = fold(text);
  return options.find((o) => fold(o.name) === wanted)?.id ?? '';
}

/** The first reason the form cannot be saved, or null. */
export function doctorFormError(form: DoctorForm): string | null {
  if (!form.name.trim()) return 'Doctor name is required.';
  if (!form.registrationNumber.trim()) return 'Registration number is required.';
  if (!form.medicalCouncilName.trim()) return 'Medical council name is required.';
  return null;
}

/**
 * The lookup id for a typed name: none for a blank name; the current id when its entry still has
 * that name; an existing entry of that name; else a new entry made by `save` (which may answer
 * with an existing entry in another letter case).
 */
export async function resolveLookupId(
  currentId: string,
  typedName: string,
  options: readonly DoctorLookupItem[],
  save: (name: string) => Promise<DoctorLookupItem>,
): Promise<string | null> {
  const name = typedName.trim();
  if (!name) return null;
  const current = options.find((o) => o.id === currentId);
  if (current && fold(current.name) === fold(name)) return current.id;
  const match = matchingLookupId(name, options);
  if (match) return match;
  return (await save(name)).id;
}

const lastBillFormat = new Intl.DateTimeFormat('en-IN', { day: '2-digit', month: 'short', year: 'numeric' });

export function lastBillText(date: string | null | undefined): string {
  if (!date) return 'No bills yet';
  const d = new Date(date);
  return Number.isNaN(d.getTime()) ? date : lastBillFormat.format(d);
}

export const doctorCountText = (n: number) => `${n} doctor${n === 1 ? '' : 's'}`;
