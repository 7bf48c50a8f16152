import { describe, expect, it } from 'vitest';
import {
  asNewPatient,
  changesWhoThePatientIs,
  editingHeading,
  emptyPatientForm,
  patientFormError,
  patientFormFrom,
  patientOptionName,
  savePatientArgs,
  withLegalName,
  withName,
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
    });
    expect(savePatientArgs(patientFormFrom(record), 'p1')).toMatchObject({ id: 'p1', age: 41, sex: 'F' });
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

describe('the next patient typed over a saved one', () => {
  const saved = patientFormFrom(record);
  it.each([
    ['a new name and a new phone', { name: 'Ravi Kumar', phone: '9000000001' }, true],
    ['a corrected name', { name: 'Asha Rani Rao' }, false],
    ['a corrected phone', { phone: '9848012346' }, false],
    ['the name in other letters and the phone with spaces', { name: ' asha rao ', phone: '98480 12345' }, false],
    ['the name in another case and a new phone', { name: 'ASHA RAO', phone: '9000000001' }, false],
  ])('%s: asks first is %s', (_, change, asks) => {
    expect(changesWhoThePatientIs({ ...saved, ...change }, record)).toBe(asks);
  });

  it("registers only what was typed: the saved patient's own details stay theirs", () => {
    const typed = { ...withName(saved, 'Ravi Kumar'), phone: '9000000001', age: '29' };
    expect(asNewPatient(typed, record)).toEqual({
      ...emptyPatientForm('Ravi Kumar'),
      phone: '9000000001',
      age: '29',
    });
    // A legal name typed for the new patient is theirs.
    const withLegal = withLegalName(typed, 'Ravi K. Kumar');
    expect(asNewPatient(withLegal, record)).toMatchObject({ legalName: 'Ravi K. Kumar', legalNameTouched: true });
  });
});
