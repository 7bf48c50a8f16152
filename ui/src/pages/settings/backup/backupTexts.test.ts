import { describe, expect, it } from 'vitest';
import { localUtcOffset } from '../../../lib/dates';
import {
  exportDoneText,
  fileNameOfPath,
  isResetPhrase,
  resetDoneText,
  suggestedBackupFileName,
  suggestedExportFileName,
} from './backupTexts';

describe('backup panel texts', () => {
  // 01:05 on the clinic's clock: in India the UTC date is still the 13th.
  it("suggests names from the clinic's own date and time", () => {
    const now = new Date(2026, 7, 14, 1, 5, 3, 123);
    const offset = localUtcOffset(now).replace(':', '');
    expect(suggestedBackupFileName(now)).toBe(`kalvix-lite-2026-08-14T0105${offset}.db`);
    expect(suggestedExportFileName('lab', 'invoices', now)).toBe('lab_invoices_20260814_010503.csv');
    expect(suggestedExportFileName('reception', 'patients', now)).toBe('patients_20260814_010503.csv');
  });

  it.each([
    ['/media/usb/clinic.db', 'clinic.db'],
    ['C:\\Backups\\clinic.db', 'clinic.db'],
    ['clinic.db', 'clinic.db'],
  ])('file name of %s', (path, name) => {
    expect(fileNameOfPath(path)).toBe(name);
  });

  it('counts exported rows with Indian grouping', () => {
    expect(exportDoneText('Patients', '/tmp/p.csv', 123456)).toBe('Patients exported to /tmp/p.csv (1,23,456 rows).');
  });

  it.each([
    [1, 40, 'Reset complete. Removed 1 row from 40 tables.'],
    [2, 1, 'Reset complete. Removed 2 rows from 1 tables.'],
    [0, 50, 'Reset complete. Removed 0 rows from 50 tables.'],
    [1234567, 50, 'Reset complete. Removed 12,34,567 rows from 50 tables.'],
  ])('reset of %s rows from %s tables', (rows, tables, text) => {
    expect(resetDoneText(rows, tables)).toBe(text);
  });

  it.each([
    ['reset all data', true],
    ['  RESET ALL DATA ', true],
    ['Reset All Data', true],
    ['reset all', false],
    ['reset  all data', false],
    ['', false],
  ])('phrase %j enables the reset: %s', (typed, expected) => {
    expect(isResetPhrase(typed)).toBe(expected);
  });
});
