// The doctor-name picker convention: screens record a doctor by name, picked from the directory.
import type { ComboboxOption } from '../Combobox';
import type { DoctorListItem } from '../../lib/commands/doctors';

/** One option per doctor, in the list's order; the option id is the name itself. */
export function doctorNameOptions(doctors: readonly Pick<DoctorListItem, 'name'>[]): ComboboxOption[] {
  return doctors.map((d) => ({ id: d.name, name: d.name }));
}

/** Doctor's name → speciality, for doctors with a speciality that is not blank. */
export function specialityByDoctorName(
  doctors: readonly Pick<DoctorListItem, 'name' | 'specialityName'>[],
): Map<string, string> {
  const out = new Map<string, string>();
  for (const d of doctors) {
    const s = d.specialityName?.trim();
    if (s) out.set(d.name, s);
  }
  return out;
}

/**
 * The options with a typed value that is not a saved doctor shown first, so a screen that takes
 * typed names always shows what it holds.
 */
export function withTypedValue(options: readonly ComboboxOption[], value: string | null | undefined): ComboboxOption[] {
  if (!value || options.some((o) => o.id === value)) return [...options];
  return [{ id: value, name: value }, ...options];
}

export type DoctorNamePickerVariant = 'op' | 'ip' | 'lab' | 'imaging';

export interface DoctorNamePickerConfig {
  label: string;
  placeholder: string;
  hint?: string;
  /** Typed names are taken through a "Use" row. */
  typed: boolean;
}

export const DOCTOR_PICKER_VARIANTS: Record<DoctorNamePickerVariant, DoctorNamePickerConfig> = {
  op: { label: 'Doctor', placeholder: 'Attending doctor', typed: false },
  ip: { label: 'Admitting Doctor', placeholder: 'Doctor name', typed: false },
  lab: {
    label: 'Referring Doctor',
    placeholder: 'Doctor name (optional)',
    hint: 'Pick a saved doctor or type any name — typed names print on the report without being added to the doctor master.',
    typed: true,
  },
  imaging: {
    label: 'Referring Doctor',
    placeholder: 'Doctor name (optional)',
    hint: 'Pick a saved doctor or type any name — typed names print on the bill without being added to the doctor master.',
    typed: true,
  },
};

// A name stored with its title ("Dr. Rao", "DR RAO", "Dr.Rao") already carries it.
const TITLED = /^dr(?:\.|\s|$)/i;

/** The doctor as screens show them: "Dr. " and the name, unless the name already begins so. */
export function doctorTitle(name: string): string {
  const trimmed = name.trim();
  return TITLED.test(trimmed) ? trimmed : `Dr. ${trimmed}`;
}
