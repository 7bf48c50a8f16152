// The inventory's edit session: a short unlock of the edit controls, kept in memory only, so a
// reload of the window ends it.
import { create } from 'zustand';

export const STANDARD_SESSION_MS = 60 * 60 * 1000;
export const AUDIT_DAY_SESSION_MS = 24 * 60 * 60 * 1000;

export type SessionType = 'standard' | 'audit_day';

export interface EditSessionState {
  unlockedAt: number | null;
  isAuditDay: boolean;
  sessionType: SessionType;
  unlock: (auditDay: boolean, now?: number) => void;
  lock: () => void;
}

export const useInventoryEditSession = create<EditSessionState>()((set) => ({
  unlockedAt: null,
  isAuditDay: false,
  sessionType: 'standard',
  unlock: (auditDay, now = Date.now()) =>
    set({ unlockedAt: now, isAuditDay: auditDay, sessionType: auditDay ? 'audit_day' : 'standard' }),
  lock: () => set({ unlockedAt: null, isAuditDay: false, sessionType: 'standard' }),
}));

const lengthOf = (s: Pick<EditSessionState, 'isAuditDay'>) =>
  s.isAuditDay ? AUDIT_DAY_SESSION_MS : STANDARD_SESSION_MS;

export function isUnlocked(s: Pick<EditSessionState, 'unlockedAt' | 'isAuditDay'>, now: number = Date.now()): boolean {
  return s.unlockedAt !== null && now - s.unlockedAt < lengthOf(s);
}

/** Minutes left, rounded up, never below 0; 0 without a session. */
export function minutesLeft(s: Pick<EditSessionState, 'unlockedAt' | 'isAuditDay'>, now: number = Date.now()): number {
  if (s.unlockedAt === null) return 0;
  return Math.max(0, Math.ceil((s.unlockedAt + lengthOf(s) - now) / 60000));
}

/** The banner text of an unlocked session. */
export function sessionBanner(
  s: Pick<EditSessionState, 'unlockedAt' | 'isAuditDay'>,
  now: number = Date.now(),
): string {
  const minutes = minutesLeft(s, now);
  if (s.isAuditDay) {
    return minutes >= 60
      ? `Audit day — unlocked for ${Math.floor(minutes / 60)}h`
      : `Audit day — unlocked for ${minutes}m`;
  }
  return `Edit session · ${minutes}m remaining`;
}
