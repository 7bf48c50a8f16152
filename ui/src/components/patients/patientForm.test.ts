import { describe, expect, it } from 'vitest';
import {
  asNewPatient,
  editingHeading,
  emptyPatientForm,
  patientFormError,
  patientFormFrom,
  patientOptionName,
  renamesSavedPatient,
  savePatientArgs,
  withDetail,
  withLegalName,
  withName,
  type PatientDetail,
  type PatientForm,
} from './patientForm';

const record = {
  id: 'p1',
  name: 'Asha Rao',
  legalName: 'Asha R. Rao',
  mrn: 'P-000001',
  phone: '9848012345',
  abhaId: null,
  age: 41,
  sex: 'F',
  address: null,
  recordType: 'registered',
  updatedAt: '2026-01-05T10:00:00.000Z',
};

describe('patient form', () => {
  it('lets the legal name follow the name until it is edited by hand', () => {
    let form = withName(emptyPatientForm(), 'Asha');
    expect(form.legalName).toBe('Asha');
    form = withLegalName(form, 'Asha Rao (ID)');
    form = withName(form, 'Asha R');
    expect(form.legalName).toBe('Asha Rao (ID)');
    // A form filled from a patient starts as edited.
    expect(withName(patientFormFrom(record), 'New').legalName).toBe('Asha R. Rao');
  });

  it('checks the name first, then the phone', () => {
    expect(patientFormError(emptyPatientForm())).toBe('Patient name is required.');
    expect(patientFormError(withName(emptyPatientForm(), ' Asha '))).toBe('Phone number is required.');
    expect(patientFormError({ ...withName(emptyPatientForm(), 'A'), phone: 'abc' })).toBeNull();
    // A phone pasted from a spreadsheet's number column is refused before it is sent.
    expect(patientFormError({ ...withName(emptyPatientForm(), 'A'), phone: '9840012345.0' })).toBe(
      "Phone 9840012345.0 has a decimal point; enter the phone number's digits.",
    );
  });

  it('sends trimmed texts, nulls for blanks and the age as a number', () => {
    const form = {
      ...withName(emptyPatientForm(), ' Ravi '),
      legalName: '  ',
      phone: ' (044) 2345-6789 ',
      age: '12.5',
    };
    expect(savePatientArgs(form, null)).toEqual({
      id: null,
      name: 'Ravi',
      legalName: null,
      phone: '(044) 2345-6789',
      abhaId: null,
      age: 12.5,
      sex: null,
      address: null,
      updatedAt: null,
    });
    expect(savePatientArgs(patientFormFrom(record), 'p1')).toMatchObject({ id: 'p1', age: 41, sex: 'F' });
  });

  it('sends back the change stamp of the patient the form edits, and none for a new patient', () => {
    const edited = withDetail(patientFormFrom(record), 'address', '4 MG Road');
    expect(savePatientArgs(edited, 'p1').updatedAt).toBe('2026-01-05T10:00:00.000Z');
    // Registered as someone new from a saved patient's form: nothing of theirs goes with it.
    expect(savePatientArgs(asNewPatient(withName(edited, 'Meena Rao')), null).updatedAt).toBeNull();
    expect(savePatientArgs(emptyPatientForm('Asha'), null).updatedAt).toBeNull();
  });

  it('labels picker options with the parts that are present', () => {
    expect(patientOptionName(record)).toBe('Asha Rao · P-000001 · 9848012345');
    expect(patientOptionName({ name: 'Asha', mrn: null, phone: '1' })).toBe('Asha · 1');
  });

  it('names the patient a form edits', () => {
    expect(editingHeading(record)).toBe('Editing P-000001 · Asha Rao');
    expect(editingHeading({ name: 'Walk-in', mrn: null })).toBe('Editing Walk-in');
  });
});

describe('the next person typed over a saved patient', () => {
  const karthik = {
    ...record,
    id: 'p7',
    name: 'Karthik Iyer',
    legalName: 'Karthik Iyer',
    mrn: 'P-000007',
    phone: '9840066601',
    abhaId: '91-1234-5678-9012',
    age: 42,
    sex: 'M',
    address: '12 North Mada Street, Mylapore',
  };
  const saved = patientFormFrom(karthik);
  // The edits as typed over the saved form, one field after another.
  type Edits = Partial<Record<'name' | PatientDetail, string>>;
  const typed = (edits: Edits) =>
    Object.entries(edits).reduce<PatientForm>((form, [field, value]) => {
      if (field === 'name') return withName(form, value);
      if (field === 'legalName') return withLegalName(form, value);
      return withDetail(form, field as PatientDetail, value);
    }, saved);

  it.each<[string, Edits, boolean]>([
    ['another name, the same family phone', { name: 'Meena Iyer', age: '36' }, true],
    ['another name and another phone', { name: 'Ravi Kumar', phone: '9000000001' }, true],
    ['a spelling fixed (confirmed as an update)', { name: 'Karthick Iyer' }, true],
    ['a name cut to one word', { name: 'Karthik' }, true],
    ['a trailing space', { name: 'Karthik Iyer ' }, false],
    ['spaces around and between the words', { name: '  Karthik   Iyer ' }, false],
    ['another letter case', { name: 'KARTHIK iyer' }, false],
    ['the name typed again as it was', { name: 'Karthik Iyer' }, false],
    ['the age corrected', { age: '43' }, false],
    ['the address corrected', { address: '14 North Mada Street' }, false],
    ['the phone corrected', { phone: '98400 66602' }, false],
    ['the legal name corrected', { legalName: 'Karthik Subramanian Iyer' }, false],
  ])('%s: asks first is %s', (_, edits, asks) => {
    expect(renamesSavedPatient(typed(edits))).toBe(asks);
  });

  it('tells names apart by their letters, not by the Unicode form they were typed in', () => {
    // பொன்னி with its vowel sign as one code point, and as the two it is made of.
    const ponni = patientFormFrom({ ...karthik, name: 'பொன்னி' });
    expect(renamesSavedPatient(withName(ponni, 'பெ\u0bbeன்னி'))).toBe(false);
    expect(renamesSavedPatient(withName(ponni, 'பொன்னம்மா'))).toBe(true);
  });

  it("never asks on a new patient's form", () => {
    expect(renamesSavedPatient(withName(emptyPatientForm('Meena'), 'Meena Iyer'))).toBe(false);
  });

  it("registers only what was typed: the saved patient's own details stay theirs", () => {
    const meena = typed({ name: 'Meena Iyer', age: '36' });
    // The legal name no longer follows the name on a filled form; the new patient's follows theirs.
    expect(meena.legalName).toBe('Karthik Iyer');
    expect(asNewPatient(meena)).toEqual({
      ...emptyPatientForm('Meena Iyer'),
      phone: '9840066601',
      age: '36',
      typed: ['age'],
    });
  });

  it("keeps every detail typed for the new patient, even one equal to the saved patient's", () => {
    const meena = typed({
      name: 'Meena Iyer',
      legalName: 'Meena K. Iyer',
      age: '42',
      sex: 'F',
      address: '12 North Mada Street, Mylapore',
    });
    expect(asNewPatient(meena)).toMatchObject({
      id: null,
      mrn: '',
      name: 'Meena Iyer',
      legalName: 'Meena K. Iyer',
      legalNameTouched: true,
      phone: '9840066601',
      age: '42',
      sex: 'F',
      address: '12 North Mada Street, Mylapore',
      abhaId: '',
      saved: null,
    });
  });
});
