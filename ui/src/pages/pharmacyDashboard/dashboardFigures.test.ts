import { describe, expect, it } from 'vitest';
import { todaysPatients, todaysRevenue } from './dashboardFigures';

describe('pharmacy dashboard figures', () => {
  it('counts patients by MRN, else by name, leaving counter sales out', () => {
    expect(
      todaysPatients([
        { patientName: 'Asha', mrn: 'P-1' },
        { patientName: 'Asha R', mrn: 'P-1' },
        { patientName: 'Walk-in Ravi', mrn: null },
        { patientName: null, mrn: null },
      ]),
    ).toBe(2);
  });
  it('adds net amounts to the paisa', () => {
    expect(todaysRevenue([{ netAmount: 0.1 }, { netAmount: 0.2 }, { netAmount: 100.8 }])).toBe(101.1);
  });
});
