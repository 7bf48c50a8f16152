// Texts and small rules of the application update flow.

import { localIsoDateTime } from '../../lib/dates';
import { errorText } from '../../lib/invoke';

export const SIGNATURE_MESSAGE =
  "The update file couldn't be verified and was rejected for your safety. Please try again later.";
export const NETWORK_MESSAGE = "Couldn't reach the update server. Check your internet connection and try again.";
export const GENERIC_MESSAGE = 'Something went wrong while updating. Please try again later.';
export const BACKUP_FAILED_MESSAGE =
  "Couldn't create a safety backup of your data, so the update was stopped. Nothing on this computer was changed.";
export const EMPTY_BACKUP_ERROR = 'Pre-update backup produced an empty file';

const NETWORK_WORDS = ['network', 'dns', 'timed out', 'timeout', 'connect'];

/** What the user is told about a failed check, download or install. */
export function friendlyUpdateMessage(error: unknown): string {
  const text = errorText(error).toLowerCase();
  if (text.includes('signature')) return SIGNATURE_MESSAGE;
  if (NETWORK_WORDS.some((word) => text.includes(word))) return NETWORK_MESSAGE;
  return GENERIC_MESSAGE;
}

/** Our own backup failure stops the update before anything is downloaded. */
export function downloadFailureMessage(error: unknown): string {
  if (error instanceof Error && error.message.includes('Pre-update backup')) return BACKUP_FAILED_MESSAGE;
  return friendlyUpdateMessage(error);
}

/** Only a manifest entry whose `mandatory` is the boolean true makes an update required. */
export function isMandatoryUpdate(rawJson: unknown): boolean {
  return (
    rawJson !== null &&
    typeof rawJson === 'object' &&
    !Array.isArray(rawJson) &&
    (rawJson as Record<string, unknown>).mandatory === true
  );
}

/**
 * Desktop path of the safety backup written before an update, named by the current time on the
 * clinic's own clock with its offset: kalvix-lite-pre-update-2026-08-03T15-45-30-123+05-30.db.
 */
export function preUpdateBackupPath(desktopPath: string, now: Date = new Date()): string {
  const stamp = localIsoDateTime(now).replace(/[:.]/g, '-');
  return `${desktopPath}/kalvix-lite-pre-update-${stamp}.db`;
}
