// The rows and notes of the reception report's tables, kept apart from the page for tests.
import type { ReceptionBillingSection } from '../../lib/commands/receptionAnalytics';
import { formatMoney } from '../../lib/format';

export interface TextRow {
  key: string;
  value: string;
  note: string;
  strong?: boolean;
}

const plural = (noun: string, n: number) => (n === 1 ? noun : `${noun}s`);

/**
 * The row that explains why visits (or admissions) and live bills differ; null when they agree.
 */
export function mismatchRow(noun: 'visit' | 'admission', count: number, section: ReceptionBillingSection): TextRow | null {
  const bills = section.billCount;
  const voided = section.voidedBillCount;
  if (count === bills) return null;
  const suffix = voided === 0 ? '' : ` ${voided} voided bill${voided === 1 ? ' is' : 's are'} not counted.`;
  const nouns = `${noun}s`;
  if (count > bills) {
    const rest = count - bills;
    return {
      key: `Unbilled ${noun === 'visit' ? 'Visits' : 'Admissions'}`,
      value: String(rest),
      note: `${count} ${plural(noun, count)} but ${bills} ${plural('bill', bills)} — ${rest} ${plural(noun, rest)}${
        rest === 1 ? ' has' : ' have'
      } no bill raised yet.${suffix}`,
    };
  }
  const extra = bills - count;
  return {
    key: 'Extra Bills',
    value: String(extra),
    note: `${bills} ${plural('bill', bills)} but ${count} ${plural(noun, count)} — some ${nouns} were billed more than once, or bills were raised against ${nouns} from outside this period.${suffix}`,
  };
}

/** The Financials table of one block, in its order. */
export function financialRows(s: ReceptionBillingSection, range: string): TextRow[] {
  const rows: TextRow[] = [
    {
      key: 'Bills',
      value: formatMoney(s.grossBilled),
      note: `${s.billCount} ${plural('bill', s.billCount)} generated in ${range}, voided bills excluded`,
    },
    { key: 'Discounts Given', value: formatMoney(s.discountGiven), note: `Written off against bills raised in ${range}` },
    {
      key: 'Bills Voided',
      value: formatMoney(s.voidedBillAmount),
      note: `${s.voidedBillCount} ${plural('bill', s.voidedBillCount)} raised in ${range} and later voided`,
    },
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
      note: `Refunded here, but the bills were raised before ${range} — they are not on the Bills Voided line above`,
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

/** "Seen in …" note of the Visits Registered row. */
export function visitsNote(range: string, cancelled: number): string {
  return cancelled > 0
    ? `Seen in ${range} — does not include the ${cancelled} cancelled visit${cancelled === 1 ? '' : 's'} below`
    : `Seen in ${range}, cancelled visits excluded`;
}
