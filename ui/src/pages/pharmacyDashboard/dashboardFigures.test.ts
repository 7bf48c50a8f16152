import { describe, expect, it } from 'vitest';
import { grnsPaymentPending, todaysPatients, todaysRevenue } from './dashboardFigures';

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
  it('counts the GRNs that still owe their supplier, not a receipt of nothing or a voided one', () => {
    expect(
      grnsPaymentPending([
        { paymentStatus: 'pending', balanceDue: 300, isVoid: false },
        { paymentStatus: 'partial', balanceDue: 0.5, isVoid: false },
        { paymentStatus: 'paid', balanceDue: 0, isVoid: false },
        // The legacy sales import's placeholder receipt: total 0, nothing paid.
        { paymentStatus: 'pending', balanceDue: 0, isVoid: false },
        { paymentStatus: 'pending', balanceDue: 120, isVoid: true },
      ]),
    ).toBe(2);
  });
});
