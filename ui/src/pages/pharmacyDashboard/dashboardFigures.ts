// The pharmacy dashboard's figures of today's bills. "Today" is the installation's own calendar
// day (the computer's time zone, the one the Financials report keeps its days by), not the UTC
// date, which turns at 05:30 in India.
import type { SaleSummary } from '../../lib/commands/pharmacySales';
import type { FinancialsReportLite } from '../../lib/commands/pharmacyReports';
import type { PurchaseSummary } from '../../lib/commands/procurement';
import { PHARMACY_TOLERANCE, exceeds, roundToPaise, sub, type Money } from '../../lib/money';

/** Different patients among today's bills: by MRN when a bill has one, else by name. */
export function todaysPatients(bills: readonly Pick<SaleSummary, 'patientName' | 'mrn'>[]): number {
  const keys = new Set<string>();
  for (const bill of bills) {
    if (!bill.patientName) continue;
    keys.add(bill.mrn ? `mrn:${bill.mrn}` : `name:${bill.patientName}`);
  }
  return keys.size;
}

/**
 * Today's revenue as the Financials report gives it for the day: the net amount of the day's
 * bills that are not cancelled, less the day's refunds, to the paisa.
 */
export function todaysRevenue(day: Pick<FinancialsReportLite, 'totalSales' | 'totalRefunds'>): Money {
  return sub(roundToPaise(day.totalSales), roundToPaise(day.totalRefunds));
}

/**
 * GRNs whose supplier is still owed money: not voided, with more than the tolerance left to pay.
 * A GRN of nothing (the legacy sales import's placeholder receipt of its historical batches)
 * reads "pending" by the payment-status rule, but no payment is pending on it.
 */
export function grnsPaymentPending(
  purchases: readonly Pick<PurchaseSummary, 'paymentStatus' | 'balanceDue' | 'isVoid'>[],
): number {
  return purchases.filter(
    (p) =>
      !p.isVoid &&
      (p.paymentStatus === 'pending' || p.paymentStatus === 'partial') &&
      exceeds(p.balanceDue, PHARMACY_TOLERANCE),
  ).length;
}
