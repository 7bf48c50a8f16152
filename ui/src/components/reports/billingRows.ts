// The money rows every module's period report shows for its bills (reception's OP and IP
// blocks, the lab's, X-ray's and USG's sections), and the row that reconciles what was done
// with what was billed.
import { formatMoney } from '../../lib/format';
import { isPositive, percentText, ratio, type Money } from '../../lib/money';

/** The billing figures of one block of a period report. */
export interface BillingSection {
  billCount: number;
  grossBilled: Money;
  discountGiven: Money;
  totalIncome: Money;
  incomeByMode: ReadonlyArray<{ paymentMode: string; amount: Money }>;
  outstandingAmount: Money;
  voidedBillCount: number;
  voidedBillAmount: Money;
  refundedAmount: Money;
  refundedPriorBillsAmount: Money;
}

export interface TextRow {
  key: string;
  value: string;
  note: string;
  strong?: boolean;
}

/** What a block counts against its bills: visits, admissions, tests, studies. */
export interface CountedNoun {
  one: string;
  many: string;
  /** The plural as row names write it ("Unbilled Visits"). */
  title: string;
  /** How the Extra Bills note names them. */
  extraBillsName: string;
}

export const plural = (noun: string, n: number) => (n === 1 ? noun : `${noun}s`);
const countOf = (noun: CountedNoun, n: number) => (n === 1 ? noun.one : noun.many);

/** The row that explains why the count and the live bills differ; null when they agree. */
export function billMismatchRow(count: number, section: BillingSection, noun: CountedNoun): TextRow | null {
  const bills = section.billCount;
  const voided = section.voidedBillCount;
  if (count === bills) return null;
  const suffix = voided === 0 ? '' : ` ${voided} voided bill${voided === 1 ? ' is' : 's are'} not counted.`;
  if (count > bills) {
    const rest = count - bills;
    return {
      key: `Unbilled ${noun.title}`,
      value: String(rest),
      note: `${count} ${countOf(noun, count)} but ${bills} ${plural('bill', bills)} — ${rest} ${countOf(noun, rest)}${
        rest === 1 ? ' has' : ' have'
      } no bill raised yet.${suffix}`,
    };
  }
  const extra = bills - count;
  const name = noun.extraBillsName;
  return {
    key: 'Extra Bills',
    value: String(extra),
    note: `${bills} ${plural('bill', bills)} but ${count} ${countOf(noun, count)} — some ${name} were billed more than once, or bills were raised against ${name} from outside this period.${suffix}`,
  };
}

/**
 * The Financials table of one block, in its order. `earlier` says what came before the period
 * when money is refunded on older bills ("the bills were raised", "the orders were placed").
 */
export function financialRows(s: BillingSection, range: string, earlier: string): TextRow[] {
  const rows: TextRow[] = [
    {
      key: 'Bills',
      value: formatMoney(s.grossBilled),
      note: `${s.billCount} ${plural('bill', s.billCount)} generated in ${range}, voided bills excluded`,
    },
    {
      key: 'Discounts Given',
      value: formatMoney(s.discountGiven),
      note: `Written off against bills raised in ${range}`,
    },
    {
      key: 'Bills Voided',
      value: formatMoney(s.voidedBillAmount),
      note: `${s.voidedBillCount} ${plural('bill', s.voidedBillCount)} raised in ${range} and later voided`,
    },
    {
      key: 'Refunded on Voided Bills',
      value: formatMoney(s.refundedAmount),
      note: isPositive(s.refundedAmount)
        ? `Cash returned to patients in ${range}, already netted off amount received`
        : 'No money was handed back in this period',
    },
  ];
  if (isPositive(s.refundedPriorBillsAmount)) {
    rows.push({
      key: '\u00a0\u00a0of which, on earlier bills',
      value: formatMoney(s.refundedPriorBillsAmount),
      note: `Refunded here, but ${earlier} before ${range} — they are not on the Bills Voided line above`,
    });
  }
  for (const m of s.incomeByMode) {
    rows.push({
      key: `Received · ${m.paymentMode}`,
      value: formatMoney(m.amount),
      note: isPositive(s.totalIncome) ? `${percentText(ratio(m.amount, s.totalIncome))} of amount received` : '',
    });
  }
  rows.push({
    key: 'Amount Received',
    value: formatMoney(s.totalIncome),
    note: s.incomeByMode.length > 0 ? 'Total across all payment modes' : 'No payments recorded in this period',
    strong: true,
  });
  rows.push({
    key: 'Outstanding',
    value: formatMoney(s.outstandingAmount),
    note: 'Unpaid amount on bills from this period',
  });
  return rows;
}

/** The "Bills Generated" card's line: the gross billed, and how many were voided. */
export function billsGeneratedSub(s: BillingSection): string {
  return `${formatMoney(s.grossBilled)}${s.voidedBillCount > 0 ? ` · ${s.voidedBillCount} voided` : ''}`;
}
