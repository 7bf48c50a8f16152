// The pharmacy dashboard's figures of today's bills.
import type { SaleSummary } from '../../lib/commands/pharmacySales';

/** Different patients among today's bills: by MRN when a bill has one, else by name. */
export function todaysPatients(bills: readonly Pick<SaleSummary, 'patientName' | 'mrn'>[]): number {
  const keys = new Set<string>();
  for (const bill of bills) {
    if (!bill.patientName) continue;
    keys.add(bill.mrn ? `mrn:${bill.mrn}` : `name:${bill.patientName}`);
  }
  return keys.size;
}

/** Net amount over today's bills of every status, refunds not subtracted. */
export function todaysRevenue(bills: readonly Pick<SaleSummary, 'netAmount'>[]): number {
  return bills.reduce((sum, b) => sum + Math.round(b.netAmount * 100), 0) / 100;
}
