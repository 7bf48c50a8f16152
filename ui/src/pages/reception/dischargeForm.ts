// The discharge summary form: its options, its start from a stored summary, its checks and the
// payload both writes send.
import type { ComboboxOption } from '../../components/Combobox';
import type { DischargeSummary, DischargeSummaryPayload } from '../../lib/commands/discharge';

export const CONDITION_OPTIONS: readonly ComboboxOption[] = [
  { id: 'stable', name: 'Stable' },
  { id: 'improved', name: 'Improved' },
  { id: 'unchanged', name: 'Unchanged' },
  { id: 'referred', name: 'Referred' },
];

export const DISCHARGE_TYPE_OPTIONS: readonly ComboboxOption[] = [
  { id: 'routine', name: 'Routine' },
  { id: 'dama', name: 'DAMA' },
  { id: 'referred', name: 'Referred' },
  { id: 'death', name: 'Death' },
];

export interface DischargeForm {
  diagnosis: string;
  clinicalCourse: string;
  conditionAtDischarge: string;
  conditionNote: string;
  medications: string;
  followUpInstructions: string;
  followUpDate: string;
  dischargingDoctor: string;
  dischargeType: string;
}

/** The form from the stored summary; the diagnosis falls back to the admission's reason. */
export function dischargeFormFrom(summary: DischargeSummary | null, admissionReason: string | null): DischargeForm {
  return {
    diagnosis: summary?.diagnosis ?? admissionReason ?? '',
    clinicalCourse: summary?.clinicalCourse ?? '',
    conditionAtDischarge: summary?.conditionAtDischarge ?? '',
    conditionNote: summary?.conditionNote ?? '',
    medications: summary?.medications ?? '',
    followUpInstructions: summary?.followUpInstructions ?? '',
    followUpDate: summary?.followUpDate ?? '',
    dischargingDoctor: summary?.dischargingDoctor ?? '',
    dischargeType: summary?.dischargeType ?? '',
  };
}

const trimmedOrNull = (text: string) => {
  const t = text.trim();
  return t ? t : null;
};
const orNull = (text: string) => (text ? text : null);

export function dischargePayload(admissionId: string, form: DischargeForm): DischargeSummaryPayload {
  return {
    admissionId,
    diagnosis: trimmedOrNull(form.diagnosis),
    clinicalCourse: trimmedOrNull(form.clinicalCourse),
    conditionAtDischarge: orNull(form.conditionAtDischarge),
    conditionNote: trimmedOrNull(form.conditionNote),
    medications: trimmedOrNull(form.medications),
    followUpInstructions: trimmedOrNull(form.followUpInstructions),
    followUpDate: orNull(form.followUpDate),
    dischargingDoctor: trimmedOrNull(form.dischargingDoctor),
    dischargeType: orNull(form.dischargeType),
  };
}

/** Why the form cannot be finalised yet, or null. */
export function finaliseError(form: DischargeForm): string | null {
  if (!form.diagnosis.trim()) return 'Diagnosis is required to finalize a discharge.';
  if (!form.dischargingDoctor.trim()) return 'Discharging doctor is required to finalize a discharge.';
  if (!form.dischargeType) return 'Discharge type is required to finalize a discharge.';
  return null;
}

export function capitalise(text: string | null | undefined): string {
  if (!text) return '';
  return text.charAt(0).toUpperCase() + text.slice(1);
}
