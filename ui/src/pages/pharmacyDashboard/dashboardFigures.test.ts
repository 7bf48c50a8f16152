import { describe, expect, it } from 'vitest';
import { grnsPaymentPending, todaysPatients, todaysRevenue } from './dashboardFigures';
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
  it('counts the GRNs that still owe their supplier, not a receipt of nothing or a voided one', () => {
    expect(
      grnsPaymentPending([
        { paymentStatus: 'pending', balanceDue: rupees(300), isVoid: false },
        { paymentStatus: 'partial', balanceDue: rupees(0.5), isVoid: false },
        { paymentStatus: 'paid', balanceDue: rupees(0), isVoid: false },
        // The legacy sales import's placeholder receipt: total 0, nothing paid.
        { paymentStatus: 'pending', balanceDue: rupees(0), isVoid: false },
        { paymentStatus: 'pending', balanceDue: rupees(120), isVoid: true },
      ]),
    ).toBe(2);
  });
});
