import { describe, expect, it } from 'vitest';
import { doctorNameOptions, doctorTitle, specialityByDoctorName, withTypedValue } from './doctorOptions';

describe('doctor name picker', () => {
  const doctors = [
    { name: 'Dr. A', specialityName: ' Cardiology ' },
    { name: 'Dr. B', specialityName: '  ' },
    { name: 'Dr. C', specialityName: null },
  ];
  it('offers each doctor by name and keeps the specialities that are set', () => {
    expect(doctorNameOptions(doctors)).toEqual([
      { id: 'Dr. A', name: 'Dr. A' },
      { id: 'Dr. B', name: 'Dr. B' },
      { id: 'Dr. C', name: 'Dr. C' },
    ]);
    expect([...specialityByDoctorName(doctors)]).toEqual([['Dr. A', 'Cardiology']]);
  });
  it('shows a typed name that is no saved doctor as the first option', () => {
    const options = doctorNameOptions(doctors);
    expect(withTypedValue(options, 'Dr. Typed')[0]).toEqual({ id: 'Dr. Typed', name: 'Dr. Typed' });
    expect(withTypedValue(options, 'Dr. B')).toEqual(options);
  });
});

describe('doctor title', () => {
  it.each([
    ['Mehta', 'Dr. Mehta'],
    [' Mehta ', 'Dr. Mehta'],
    ['Dr. Mehta', 'Dr. Mehta'],
    ['dr mehta', 'dr mehta'],
    ['DR.MEHTA', 'DR.MEHTA'],
    ['Dr', 'Dr'],
    ['Drishti Rao', 'Dr. Drishti Rao'],
  ])('%j is shown as %j', (name, shown) => {
    expect(doctorTitle(name)).toBe(shown);
  });
});
