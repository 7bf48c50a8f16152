import { describe, expect, it } from 'vitest';
import { capitalise, dischargeFormFrom, dischargePayload, finaliseError } from './dischargeForm';

describe('discharge form', () => {
  it('starts the diagnosis from the admission reason when there is no summary', () => {
    expect(dischargeFormFrom(null, 'Dengue fever').diagnosis).toBe('Dengue fever');
    expect(dischargeFormFrom(null, null).diagnosis).toBe('');
  });

  it('sends trimmed texts and null for every empty field, never an empty text', () => {
    const form = { ...dischargeFormFrom(null, null), diagnosis: '  Typhoid ', medications: '   ' };
    expect(dischargePayload('a1', form)).toEqual({
      admissionId: 'a1',
      diagnosis: 'Typhoid',
      clinicalCourse: null,
      conditionAtDischarge: null,
      conditionNote: null,
      medications: null,
      followUpInstructions: null,
      followUpDate: null,
      dischargingDoctor: null,
      dischargeType: null,
    });
  });

  it('checks diagnosis, then doctor, then type before finalising', () => {
    const form = dischargeFormFrom(null, null);
    expect(finaliseError(form)).toBe('Diagnosis is required to finalize a discharge.');
    expect(finaliseError({ ...form, diagnosis: 'X' })).toBe('Discharging doctor is required to finalize a discharge.');
    expect(finaliseError({ ...form, diagnosis: 'X', dischargingDoctor: 'Dr. A' })).toBe(
      'Discharge type is required to finalize a discharge.',
    );
    expect(finaliseError({ ...form, diagnosis: 'X', dischargingDoctor: 'Dr. A', dischargeType: 'dama' })).toBeNull();
  });

  it('capitalises a stored code for print', () => {
    expect(capitalise('improved')).toBe('Improved');
    expect(capitalise(null)).toBe('');
  });
});
