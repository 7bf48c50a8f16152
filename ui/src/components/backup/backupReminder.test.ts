import { describe, expect, it } from 'vitest';
import {
  BACKUP_REMINDER_INTERVAL_MS,
  dismissBackupReminder,
  readBackupReminderDismissedUntil,
  shouldShowBackupReminder,
} from './backupReminder';

const DAY = 24 * 60 * 60 * 1000;
const NOW = Date.parse('2026-08-14T09:05:00.000Z');

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    getItem: (k: string) => (data.has(k) ? data.get(k)! : null),
    setItem: (k: string, v: string) => void data.set(k, v),
    data,
  };
}

describe('shouldShowBackupReminder', () => {
  it.each([
    ['no backup, never dismissed', 0, null, true],
    ['a backup 29 days old', 0, { createdAt: new Date(NOW - 29 * DAY).toISOString() }, false],
    ['a backup exactly 30 days old', 0, { createdAt: new Date(NOW - 30 * DAY).toISOString() }, true],
    ['a backup with nanoseconds in its time', 0, { createdAt: '2026-08-14T09:00:03.123456789+00:00' }, false],
    ['a backup whose time is unknown', 0, { createdAt: '' }, true],
    ['dismissed until later', NOW + 1, null, false],
    ['dismissal ending now', NOW, null, true],
  ] as const)('%s', (_name, dismissedUntil, newest, expected) => {
    expect(shouldShowBackupReminder(NOW, dismissedUntil, newest)).toBe(expected);
  });
});

describe('dismissal storage', () => {
  it('stores now plus thirty days as text and reads it back', () => {
    const storage = memoryStorage();
    dismissBackupReminder(NOW, storage);
    expect(storage.data.get('kalvix-lite:reminder:backup-dismissed')).toBe(String(NOW + BACKUP_REMINDER_INTERVAL_MS));
    expect(readBackupReminderDismissedUntil(storage)).toBe(NOW + 30 * DAY);
  });

  it.each([
    [undefined, 0],
    ['garbage', 0],
    ['1786698300000', 1786698300000],
  ])('reads %s as %s', (stored, expected) => {
    const storage = memoryStorage(stored === undefined ? {} : { 'kalvix-lite:reminder:backup-dismissed': stored });
    expect(readBackupReminderDismissedUntil(storage)).toBe(expected);
  });
});
