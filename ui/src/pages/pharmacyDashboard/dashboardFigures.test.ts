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
  it("is the Financials report's sales less its refunds, to the paisa", () => {
    expect(todaysRevenue({ totalSales: 448, totalRefunds: 56 })).toBe(392);
    expect(todaysRevenue({ totalSales: 0.3, totalRefunds: 0.1 })).toBe(0.2);
    expect(todaysRevenue({ totalSales: 0, totalRefunds: 0 })).toBe(0);
  });
});
