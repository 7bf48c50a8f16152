// When the backup reminder shows. Pure so the rule can be checked without a page.
import { STORAGE_KEYS } from '../../routesHandoff';

/** Thirty days: the age at which a backup counts as old, and how long a dismissal lasts. */
export const BACKUP_REMINDER_INTERVAL_MS = 30 * 24 * 60 * 60 * 1000;

export interface NewestBackup {
  createdAt: string;
}

/** The time (ms since the epoch) until which the reminder stays hidden; 0 when never dismissed. */
export function readBackupReminderDismissedUntil(
  storage: Pick<Storage, 'getItem'> | null = safeLocalStorage(),
): number {
  try {
    const raw = storage?.getItem(STORAGE_KEYS.backupReminderDismissed);
    if (raw === null || raw === undefined) return 0;
    const value = Number(raw);
    // A damaged value must not hide the reminder for ever.
    return Number.isFinite(value) ? value : 0;
  } catch {
    return 0;
  }
}

/** Hides the reminder for the next thirty days from `now`. */
export function dismissBackupReminder(
  now: number,
  storage: Pick<Storage, 'setItem'> | null = safeLocalStorage(),
): void {
  try {
    storage?.setItem(STORAGE_KEYS.backupReminderDismissed, String(now + BACKUP_REMINDER_INTERVAL_MS));
  } catch {
    // Storage unavailable: the card still hides for this visit.
  }
}

export function shouldShowBackupReminder(now: number, dismissedUntil: number, newest: NewestBackup | null): boolean {
  if (now < dismissedUntil) return false;
  if (!newest) return true;
  const created = newest.createdAt ? Date.parse(newest.createdAt) : Number.NaN;
  if (Number.isNaN(created)) return true;
  return now - created >= BACKUP_REMINDER_INTERVAL_MS;
}

function safeLocalStorage(): Storage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}
