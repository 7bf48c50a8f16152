// The rows and notes of the reception report's tables, kept apart from the page for tests.
import type { CountedNoun } from '../../components/reports/billingRows';

export const VISIT_NOUN: CountedNoun = { one: 'visit', many: 'visits', title: 'Visits', extraBillsName: 'visits' };
export const ADMISSION_NOUN: CountedNoun = {
  one: 'admission',
  many: 'admissions',
  title: 'Admissions',
  extraBillsName: 'admissions',
};

/** What came before the period when money is refunded on older bills. */
export const EARLIER_BILLS = 'the bills were raised';

/** "Seen in …" note of the Visits Registered row. */
export function visitsNote(range: string, cancelled: number): string {
  return cancelled > 0
    ? `Seen in ${range} — does not include the ${cancelled} cancelled visit${cancelled === 1 ? '' : 's'} below`
    : `Seen in ${range}, cancelled visits excluded`;
}
