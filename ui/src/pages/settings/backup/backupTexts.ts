// Texts and names of the backup, export and reset panels that depend on values.

const INDIAN_COUNT = new Intl.NumberFormat('en-IN');

/** A count with Indian digit grouping: 1,23,456. */
export function formatCountIndian(value: number): string {
  return INDIAN_COUNT.format(value);
}

/** Suggested name in the save dialog: kalvix-lite-2026-08-14T0905Z.db. */
export function suggestedBackupFileName(now: Date = new Date()): string {
  return `kalvix-lite-${now.toISOString().replace(/[:.]/g, '').slice(0, 15)}Z.db`;
}

/**
 * The name the program's save dialog suggests for an export: the dataset's file stem (the lab's
 * own invoice datasets start with lab_), "_", the UTC time and ".csv".
 */
export function suggestedExportFileName(module: string, datasetId: string, now: Date = new Date()): string {
  const stem = module === 'lab' && datasetId.startsWith('invoice') ? `lab_${datasetId}` : datasetId;
  const iso = now.toISOString();
  const stamp = `${iso.slice(0, 10).replace(/-/g, '')}_${iso.slice(11, 19).replace(/:/g, '')}`;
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
