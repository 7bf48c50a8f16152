// Acceptance of the End User Licence Agreement on this computer. The record lives in a small
// file beside the program's data (not in the database), so it is read even when the database
// cannot be opened.

import { create } from 'zustand';
import { invokeHost } from '../lib/invoke';
import { getEulaAcceptance, recordEulaAcceptance } from '../lib/commands/eula';

export const EULA_VERSION = '1.0';
export const EULA_EFFECTIVE_DATE = '3 August 2026';
export const EULA_SAVE_FAILED = 'The agreement could not be saved to this computer. Please try again.';

export type EulaStatus = 'checking' | 'required' | 'accepted';

export interface EulaAcceptanceRecord {
  eulaVersion: string;
  acceptedAt: string;
  appVersion: string;
  installationId: string | null;
  accepted: true;
}

function nonBlankText(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

/** The record when it is a valid acceptance, else null. */
export function parseEulaAcceptance(value: unknown): EulaAcceptanceRecord | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (v.accepted !== true) return null;
  if (!nonBlankText(v.eulaVersion)) return null;
  if (!nonBlankText(v.acceptedAt) || Number.isNaN(Date.parse(v.acceptedAt))) return null;
  if (typeof v.appVersion !== 'string') return null;
  if (v.installationId !== undefined && v.installationId !== null && typeof v.installationId !== 'string') return null;
  return {
    eulaVersion: v.eulaVersion,
    acceptedAt: v.acceptedAt,
    appVersion: v.appVersion,
    installationId: typeof v.installationId === 'string' ? v.installationId : null,
    accepted: true,
  };
}

/** Status for a stored record: only a valid record of this agreement's version counts. */
export function eulaStatusOf(record: EulaAcceptanceRecord | null): Exclude<EulaStatus, 'checking'> {
  return record && record.eulaVersion === EULA_VERSION ? 'accepted' : 'required';
}

/** "05 Aug 2026, 14:30" in the web view's locale; "—" for blank or unreadable text. */
export function formatAcceptedAt(text: string | null | undefined): string {
  if (!text || !text.trim()) return '—';
  const time = Date.parse(text);
  if (Number.isNaN(time)) return '—';
  return new Intl.DateTimeFormat(undefined, {
    day: '2-digit',
    month: 'short',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  }).format(new Date(time));
}

export interface EulaState {
  status: EulaStatus;
  record: EulaAcceptanceRecord | null;
  saving: boolean;
  failure: string | null;
  check: () => Promise<void>;
  accept: () => Promise<void>;
  declineAndExit: () => Promise<void>;
}

let checkInFlight: Promise<void> | null = null;

export const useEulaStore = create<EulaState>()((set, get) => ({
  status: 'checking',
  record: null,
  saving: false,
  failure: null,

  check: () => {
    if (checkInFlight) return checkInFlight;
    checkInFlight = (async () => {
      try {
        const answer = await getEulaAcceptance();
        const record = parseEulaAcceptance(answer);
        set({ status: eulaStatusOf(record), record });
      } catch (err) {
        console.error('Failed to read the EULA acceptance record:', err);
        set({ status: 'required', record: null });
      } finally {
        checkInFlight = null;
      }
    })();
    return checkInFlight;
  },

  accept: async () => {
    if (get().saving) return;
    set({ saving: true, failure: null });
    try {
      const answer = await recordEulaAcceptance(EULA_VERSION);
      const record = parseEulaAcceptance(answer);
      // The backend has just recorded this acceptance: it counts whatever version it wrote.
      if (record) set({ status: 'accepted', record, saving: false });
      else set({ failure: EULA_SAVE_FAILED, saving: false });
    } catch (err) {
      console.error('Failed to record EULA acceptance:', err);
      set({ failure: err instanceof Error && err.message ? err.message : EULA_SAVE_FAILED, saving: false });
    }
  },

  declineAndExit: async () => {
    await invokeHost('exit', { code: 0 });
  },
}));
