import { describe, expect, it } from 'vitest';
import csv from '../../../../tests/fixtures/imports/patients-bom-crlf.csv?inline';
import libreOffice from '../../../../tests/fixtures/imports/patients-libreoffice.csv?inline';
import xls from '../../../../tests/fixtures/imports/patients.xls?inline';
import xlsx from '../../../../tests/fixtures/imports/patients.xlsx?inline';
import { fixtureBytes } from '../../testing/fixtureBytes';
import { NOT_CSV_TEXT, patientRowsFromCsv, patientRowsFromFile } from './patientCsv';

describe('patientRowsFromCsv', () => {
  it('maps columns by their header aliases, leftmost first', () => {
    const csv = '\uFEFFPatient Name,Mobile,Gender,MRN No,Phone,Age\nAsha,98480,F,OLD-1,111,41\nRavi,,M,,,12.5\n';
    const parsed = patientRowsFromCsv(csv);
    expect(parsed?.missing).toBe(1);
    expect(parsed?.rows).toEqual([
      { name: 'Asha', phone: '98480', legalName: null, mrn: 'OLD-1', abhaId: null, age: 41, sex: 'F', address: null },
      // An age with a fraction is sent as it is: the backend refuses the whole request.
      { name: 'Ravi', phone: '', legalName: null, mrn: null, abhaId: null, age: 12.5, sex: 'M', address: null },
    ]);
  });

  it('reports rows without a recognised name column as missing, and reads bad ages as none', () => {
    const parsed = patientRowsFromCsv('Full name,Phone,Age\nAsha,1,abc\n');
    expect(parsed?.missing).toBe(1);
    expect(parsed?.rows[0]).toMatchObject({ name: '', phone: '1', age: null });
  });

  it('counts a phone of letters as present (the backend skips it)', () => {
    expect(patientRowsFromCsv('name,phone\nAsha,N/A\n')?.missing).toBe(0);
  });

  it('finds no rows in a header-only or empty file', () => {
    expect(patientRowsFromCsv('name,phone\n')).toBeNull();
    expect(patientRowsFromCsv('')).toBeNull();
  });
});

describe('patientRowsFromFile on real files', () => {
  it('reads a CSV saved with a byte-order mark and CR LF line ends, every row sent as written', () => {
    const parsed = patientRowsFromFile(fixtureBytes(csv));
    expect(parsed?.missing).toBe(0);
    // The backend judges each row: the rounded phone, the tab and the long name are refused
    // there with their reasons; the formula-looking name is stored as text.
    expect(parsed?.rows.map((r) => [r.name.slice(0, 12), r.phone, r.sex])).toEqual([
      ['Asha Rao', '9840012345', 'F'],
      ['Bala Krishna', '9.84001E+09', 'M'],
      ['Chitra\tDevi', '9840012346', 'F'],
      ['Sri Sri Sri ', '9840012347', 'M'],
      ['=HYPERLINK("', '9840012348', 'M'],
      ['செல்வி முருக', '98400 12349', 'f'],
    ]);
    expect(parsed?.rows[3].name).toHaveLength(212);
    expect(parsed?.rows[5].mrn).toBe('OLD-7');
  });

  it('sends the phone a spreadsheet program saved in scientific notation as written', () => {
    // The backend refuses it with its reason rather than store the digits 98400109.
    expect(patientRowsFromFile(fixtureBytes(libreOffice))?.rows.map((r) => r.phone)).toEqual([
      '9840012345',
      '9.84001E+09',
      '9840012347',
    ]);
  });

  it.each([
    ['xlsx', xlsx],
    ['xls', xls],
  ])('refuses an .%s workbook as not CSV text', (_kind, file) => {
    expect(() => patientRowsFromFile(fixtureBytes(file))).toThrow(NOT_CSV_TEXT);
  });

  it('refuses bytes holding a NUL (UTF-16 text, a binary file)', () => {
    expect(() => patientRowsFromFile(new Uint8Array([0x6e, 0, 0x61, 0]))).toThrow(NOT_CSV_TEXT);
  });
});
