// The pharmacy dashboard's figures of today's bills. "Today" is the installation's own calendar
// day (the computer's time zone, the one the Financials report keeps its days by), not the UTC
// date, which turns at 05:30 in India.
import type { SaleSummary } from '../../lib/commands/pharmacySales';
import type { FinancialsReportLite } from '../../lib/commands/pharmacyReports';
import { localIsoDate } from '../../lib/dates';
import { fromPaise, toPaise } from '../../lib/money';

/** The local calendar day of an instant, YYYY-MM-DD. */
export function localDayOf(instant: string | Date): string {
  return localIsoDate(typeof instant === 'string' ? new Date(instant) : instant);
}

/**
 * The UTC dates to ask the sales list for to see every bill of a local day: the list compares
 * each bill's UTC date, and a local day spans parts of the UTC days either side of it.
 */
export function utcDatesAround(day: string): { startDate: string; endDate: string } {
  const noon = Date.parse(`${day}T12:00:00Z`);
  const shift = (days: number) => new Date(noon + days * 86_400_000).toISOString().slice(0, 10);
  return { startDate: shift(-1), endDate: shift(1) };
}

/** The bills made on the local day. */
export function billsOfDay<T extends Pick<SaleSummary, 'billDate'>>(bills: readonly T[], day: string): T[] {
  return bills.filter((b) => localDayOf(b.billDate) === day);
}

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
export function todaysRevenue(day: Pick<FinancialsReportLite, 'totalSales' | 'totalRefunds'>): number {
  return fromPaise(toPaise(day.totalSales) - toPaise(day.totalRefunds));
}
