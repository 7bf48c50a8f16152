import { describe, expect, it } from 'vitest';
import { todaysPatients, todaysRevenue } from './dashboardFigures';
import { rupees } from '../../lib/money';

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
    expect(todaysRevenue({ totalSales: rupees(448), totalRefunds: rupees(56) })).toBe(392);
    expect(todaysRevenue({ totalSales: rupees(0.3), totalRefunds: rupees(0.1) })).toBe(0.2);
    expect(todaysRevenue({ totalSales: rupees(0), totalRefunds: rupees(0) })).toBe(0);
  });
});
