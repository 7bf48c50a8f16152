// Texts and names of the backup, export and reset panels that depend on values.
import { localIsoDateTime } from '../../../lib/dates';

const INDIAN_COUNT = new Intl.NumberFormat('en-IN');

/** A count with Indian digit grouping: 1,23,456. */
export function formatCountIndian(value: number): string {
  return INDIAN_COUNT.format(value);
}

/**
 * Suggested name in the save dialog: the clinic's own date and time to the minute with the
 * offset that makes it exact, kalvix-lite-2026-08-14T1435+0530.db.
 */
export function suggestedBackupFileName(now: Date = new Date()): string {
  const local = localIsoDateTime(now); // 2026-08-14T14:35:03.123+05:30
  return `kalvix-lite-${local.slice(0, 11)}${local.slice(11, 16).replace(':', '')}${local.slice(23).replace(':', '')}.db`;
}

/**
 * The name the program's save dialog suggests for an export: the dataset's file stem (the lab's
 * own invoice datasets start with lab_), "_", the clinic's own date and time and ".csv".
 */
export function suggestedExportFileName(module: string, datasetId: string, now: Date = new Date()): string {
  const stem = module === 'lab' && datasetId.startsWith('invoice') ? `lab_${datasetId}` : datasetId;
  const local = localIsoDateTime(now);
  const stamp = `${local.slice(0, 10).replace(/-/g, '')}_${local.slice(11, 19).replace(/:/g, '')}`;
  return `${stem}_${stamp}.csv`;
}

/** The file name of a chosen path, for either kind of separator. */
export function fileNameOfPath(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

export function exportDoneText(label: string, path: string, rowCount: number): string {
  return `${label} exported to ${path} (${formatCountIndian(rowCount)} rows).`;
}

export function resetDoneText(rowsRemoved: number, tablesReset: number): string {
  return `Reset complete. Removed ${formatCountIndian(rowsRemoved)} row${rowsRemoved === 1 ? '' : 's'} from ${tablesReset} tables.`;
}

/** The confirmation phrase, typed in any case with spaces around it. */
export const RESET_PHRASE = 'reset all data';

export function isResetPhrase(typed: string): boolean {
  return typed.trim().toLowerCase() === RESET_PHRASE;
}
