import { describe, expect, it } from 'vitest';
import { patientRowsFromCsv } from './patientCsv';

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
