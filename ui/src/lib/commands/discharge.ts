// Typed calls of the discharge summary commands.
import { invokeCommand } from '../invoke';

export type ConditionAtDischarge = 'stable' | 'improved' | 'unchanged' | 'referred';
export type DischargeType = 'routine' | 'dama' | 'referred' | 'death';

export interface DischargeSummaryFields {
  diagnosis: string | null;
  clinicalCourse: string | null;
  conditionAtDischarge: ConditionAtDischarge | string | null;
  conditionNote: string | null;
  medications: string | null;
  followUpInstructions: string | null;
  followUpDate: string | null;
  dischargingDoctor: string | null;
  dischargeType: DischargeType | string | null;
}

export interface DischargeSummary extends DischargeSummaryFields {
  id: string;
  admissionId: string;
  status: 'draft' | 'final' | string;
  finalizedAt: string | null;
}

export type DischargeSummaryPayload = DischargeSummaryFields & { admissionId: string };

/** The admission's summary, or null when it has none. */
export const getDischargeSummary = (admissionId: string) =>
  invokeCommand<DischargeSummary | null>('get_discharge_summary', { admissionId });

export const saveDischargeSummary = (payload: DischargeSummaryPayload) =>
  invokeCommand<DischargeSummary>('save_discharge_summary', { ...payload });

/** Makes the summary final and discharges the admission. */
export const finalizeDischargeSummary = (payload: DischargeSummaryPayload) =>
  invokeCommand<DischargeSummary>('finalize_discharge_summary', { ...payload });
