// The rows and notes of the diagnostics period report's tables, apart from the page for tests.
import { billMismatchRow, type CountedNoun, type TextRow } from '../../components/reports/billingRows';
import type { ModulePeriodSection } from '../../lib/commands/labAnalytics';

/** "test"/"tests" for the lab, "study"/"studies" for X-ray and USG. */
export type Noun = CountedNoun;
export const TEST_NOUN: Noun = { one: 'test', many: 'tests', title: 'Tests', extraBillsName: 'Tests' };
export const STUDY_NOUN: Noun = { one: 'study', many: 'studies', title: 'Studies', extraBillsName: 'Studies' };

/** What came before the period when money is refunded on older bills. */
export const EARLIER_BILLS = 'the orders were placed';

/** The tests (or studies) table: conducted, cancelled, and the bill reconciliation row. */
export function testMetricRows(s: ModulePeriodSection, range: string, noun: Noun): TextRow[] {
  const rows: TextRow[] = [
    {
      key: `${noun.title} Conducted`,
      value: String(s.testCount),
      note:
        s.cancelledTestCount > 0
          ? `Conducted in ${range} — does not include the ${s.cancelledTestCount} cancelled ${
              s.cancelledTestCount === 1 ? noun.one : noun.many
            } below`
          : `Conducted in ${range}, cancelled ${noun.many} excluded`,
    },
    {
      key: `${noun.title} Cancelled`,
      value: String(s.cancelledTestCount),
      note: `Ordered in ${range} and later cancelled — never conducted, taken off the bill`,
    },
  ];
  const mismatch = billMismatchRow(s.testCount, s, noun);
  if (mismatch) rows.push(mismatch);
  return rows;
}

/** Each name's count and its share of the conducted tests. */
export function shareRows(s: ModulePeriodSection): Array<{ name: string; count: number; share: string }> {
  return s.testsByTemplate.map((t) => ({
    name: t.templateName,
    count: t.count,
    share: s.testCount === 0 ? '0%' : `${((t.count / s.testCount) * 100).toFixed(1)}%`,
  }));
}
