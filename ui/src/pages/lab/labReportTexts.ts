// The rows and notes of the diagnostics period report's tables, apart from the page for tests.
import type { ModulePeriodSection } from '../../lib/commands/labAnalytics';
import { formatMoney } from '../../lib/format';

export interface TextRow {
  key: string;
  value: string;
  note: string;
  strong?: boolean;
}

/** "test"/"tests" for the lab, "study"/"studies" for X-ray and USG. */
export interface Noun {
  one: string;
  many: string;
}
export const TEST_NOUN: Noun = { one: 'test', many: 'tests' };
export const STUDY_NOUN: Noun = { one: 'study', many: 'studies' };

const w = (noun: Noun, n: number) => (n === 1 ? noun.one : noun.many);
const capital = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

/** The tests (or studies) table: conducted, cancelled, and the bill reconciliation row. */
export function testMetricRows(s: ModulePeriodSection, range: string, noun: Noun): TextRow[] {
  const W = capital(noun.many);
  const rows: TextRow[] = [
    {
      key: `${W} Conducted`,
      value: String(s.testCount),
      note:
        s.cancelledTestCount > 0
          ? `Conducted in ${range} — does not include the ${s.cancelledTestCount} cancelled ${w(noun, s.cancelledTestCount)} below`
          : `Conducted in ${range}, cancelled ${noun.many} excluded`,
    },
    {
      key: `${W} Cancelled`,
      value: String(s.cancelledTestCount),
      note: `Ordered in ${range} and later cancelled — never conducted, taken off the bill`,
    },
  ];
  if (s.testCount !== s.billCount) {
    const voided =
      s.voidedBillCount > 0 ? ` ${s.voidedBillCount} voided bill${s.voidedBillCount === 1 ? ' is' : 's are'} not counted.` : '';
    if (s.testCount > s.billCount) {
      const d = s.testCount - s.billCount;
      rows.push({
        key: `Unbilled ${W}`,
        value: String(d),
        note: `${s.testCount} ${w(noun, s.testCount)} but ${s.billCount} bill${s.billCount === 1 ? '' : 's'} — ${d} ${w(noun, d)}${
          d === 1 ? ' has' : ' have'
        } no bill raised yet.${voided}`,
      });
    } else {
      const d = s.billCount - s.testCount;
      rows.push({
        key: 'Extra Bills',
        value: String(d),
        note: `${s.billCount} bills but ${s.testCount} ${w(noun, s.testCount)} — some ${W} were billed more than once, or bills were raised against ${W} from outside this period.${voided}`,
      });
    }
  }
  return rows;
}

/** The Financials table of one section, in its order. */
export function financialRows(s: ModulePeriodSection, range: string): TextRow[] {
  const bills = (n: number) => `${n} bill${n === 1 ? '' : 's'}`;
  const rows: TextRow[] = [
    { key: 'Bills', value: formatMoney(s.grossBilled), note: `${bills(s.billCount)} generated in ${range}, voided bills excluded` },
    { key: 'Discounts Given', value: formatMoney(s.discountGiven), note: `Written off against bills raised in ${range}` },
    { key: 'Bills Voided', value: formatMoney(s.voidedBillAmount), note: `${bills(s.voidedBillCount)} raised in ${range} and later voided` },
    {
      key: 'Refunded on Voided Bills',
      value: formatMoney(s.refundedAmount),
      note:
        s.refundedAmount > 0
          ? `Cash returned to patients in ${range}, already netted off amount received`
          : 'No money was handed back in this period',
    },
  ];
  if (s.refundedPriorBillsAmount > 0) {
    rows.push({
      key: '\u00a0\u00a0of which, on earlier bills',
      value: formatMoney(s.refundedPriorBillsAmount),
      note: `Refunded here, but the orders were placed before ${range} — they are not on the Bills Voided line above`,
    });
  }
  for (const m of s.incomeByMode) {
    rows.push({
      key: `Received · ${m.paymentMode}`,
      value: formatMoney(m.amount),
      note: s.totalIncome > 0 ? `${((m.amount / s.totalIncome) * 100).toFixed(1)}% of amount received` : '',
    });
  }
  rows.push({
    key: 'Amount Received',
    value: formatMoney(s.totalIncome),
    note: s.incomeByMode.length > 0 ? 'Total across all payment modes' : 'No payments recorded in this period',
    strong: true,
  });
  rows.push({ key: 'Outstanding', value: formatMoney(s.outstandingAmount), note: 'Unpaid amount on bills from this period' });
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
