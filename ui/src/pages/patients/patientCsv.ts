// A patient register as a CSV file, turned into import rows: columns are found by their headers.
import { parseCsvRows } from '../../lib/csv';
import type { PatientImportRow } from '../../lib/commands/patients';

type Field = keyof PatientImportRow;

/** Header texts each field is recognised by (compared trimmed and lower-cased). */
export const PATIENT_CSV_HEADERS: Record<Field, readonly string[]> = {
  name: ['name', 'patient name'],
  phone: ['phone', 'phone number', 'mobile', 'mobile number'],
  legalName: ['legal name', 'legal_name'],
  mrn: ['mrn', 'mrn number', 'mrn no'],
  abhaId: ['national health id', 'abha', 'abha id', 'health id'],
  age: ['age'],
  sex: ['sex', 'gender'],
  address: ['address'],
};

export const NO_ROWS_TEXT = 'No rows found in that file.';
export const NOT_CSV_TEXT =
  'That file is not CSV text. Save the register from the spreadsheet program as CSV (comma separated) and choose that file.';

/**
 * Whether a file's bytes can be CSV text: not a workbook (an .xlsx is a zip archive, an .xls a
 * compound document) and no NUL byte, which no text file holds. Read as text, a workbook gives
 * rows of garbage that import nothing.
 */
export function isCsvText(bytes: Uint8Array): boolean {
  const starts = (magic: readonly number[]) => magic.every((b, i) => bytes[i] === b);
  if (starts([0x50, 0x4b, 0x03, 0x04]) || starts([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1])) return false;
  return !bytes.subarray(0, 65536).includes(0);
}

/** A file the dialog refuses, shown with its sentence alone. */
export class PatientFileError extends Error {}

/** The import rows of a CSV file's bytes; null when it holds no data row. */
export function patientRowsFromFile(bytes: Uint8Array): PatientCsv | null {
  if (!isCsvText(bytes)) throw new PatientFileError(NOT_CSV_TEXT);
  return patientRowsFromCsv(new TextDecoder().decode(bytes));
}

export interface PatientCsv {
  rows: PatientImportRow[];
  /** Rows without a name or a phone; they are sent all the same and the backend skips them. */
  missing: number;
}

/** The import rows of a CSV text, or null when it holds no data row. */
export function patientRowsFromCsv(text: string): PatientCsv | null {
  // A spreadsheet's UTF-8 export may start with a byte-order mark, which would hide the first header.
  const table = parseCsvRows(text.startsWith('\uFEFF') ? text.slice(1) : text);
  if (table.length < 2) return null;
  const header = table[0].map((h) => h.trim().toLowerCase());
  const column = {} as Record<Field, number>;
  for (const field of Object.keys(PATIENT_CSV_HEADERS) as Field[]) {
    column[field] = header.findIndex((h) => PATIENT_CSV_HEADERS[field].includes(h));
  }
  const cell = (row: string[], field: Field) => (column[field] >= 0 ? (row[column[field]] ?? '') : '');
  const orNull = (text: string) => (text ? text : null);
  const rows = table.slice(1).map((row): PatientImportRow => {
    const ageText = cell(row, 'age');
    const age = ageText ? Number(ageText) : NaN;
    return {
      name: cell(row, 'name'),
      phone: cell(row, 'phone'),
      legalName: orNull(cell(row, 'legalName')),
      mrn: orNull(cell(row, 'mrn')),
      abhaId: orNull(cell(row, 'abhaId')),
      age: Number.isFinite(age) ? age : null,
      sex: orNull(cell(row, 'sex')),
      address: orNull(cell(row, 'address')),
    };
  });
  const missing = rows.filter((r) => !r.name.trim() || !r.phone.trim()).length;
  return { rows, missing };
}

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;
