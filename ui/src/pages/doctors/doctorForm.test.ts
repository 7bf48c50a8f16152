import { describe, expect, it, vi } from 'vitest';
import { doctorFormError, emptyDoctorForm, lastBillText, matchingLookupId, resolveLookupId } from './doctorForm';

const specialities = [
  { id: 's1', name: 'Cardiology' },
  { id: 's2', name: 'Orthopaedics' },
];

describe('doctor form', () => {
  it('matches a typed lookup name in any letter case', () => {
    expect(matchingLookupId('  cardiology ', specialities)).toBe('s1');
    expect(matchingLookupId('Cardio', specialities)).toBe('');
  });

  it('resolves a typed name to an existing entry without saving, else saves it', async () => {
    const save = vi.fn(async (name: string) => ({ id: 'new', name }));
    expect(await resolveLookupId('', '  ', specialities, save)).toBeNull();
    expect(await resolveLookupId('s1', 'CARDIOLOGY', specialities, save)).toBe('s1');
    expect(await resolveLookupId('s1', 'orthopaedics', specialities, save)).toBe('s2');
    expect(save).not.toHaveBeenCalled();
    expect(await resolveLookupId('', ' Neurology ', specialities, save)).toBe('new');
    expect(save).toHaveBeenCalledWith('Neurology');
  });

  it('requires the name, then the registration number, then the council', () => {
    const form = emptyDoctorForm();
    expect(doctorFormError(form)).toBe('Doctor name is required.');
    expect(doctorFormError({ ...form, name: 'A' })).toBe('Registration number is required.');
    expect(doctorFormError({ ...form, name: 'A', registrationNumber: '1' })).toBe('Medical council name is required.');
    expect(doctorFormError({ ...form, name: 'A', registrationNumber: '1', medicalCouncilName: 'TNMC' })).toBeNull();
  });

  it('shows the last bill date or that there is none', () => {
    expect(lastBillText(null)).toBe('No bills yet');
    expect(lastBillText('2026-01-05T10:00:00.000Z')).toMatch(/05 Jan 2026/);
  });
});
