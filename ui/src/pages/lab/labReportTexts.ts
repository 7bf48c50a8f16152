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
  // Tests without a bill are counted as such: several tests share one bill, so the count of
  // tests less the count of bills says nothing about them.
  const unbilled = s.unbilledTestCount;
  if (unbilled > 0) {
    rows.push({
      key: `Unbilled ${noun.title}`,
      value: String(unbilled),
      note: `${unbilled} of the ${s.testCount} ${s.testCount === 1 ? noun.one : noun.many} conducted in ${range} ${
        unbilled === 1 ? 'has' : 'have'
      } no bill raised yet.`,
    });
  }
  if (s.billCount > s.testCount) {
    const extra = billMismatchRow(s.testCount, s, noun);
    if (extra) rows.push(extra);
  }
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
