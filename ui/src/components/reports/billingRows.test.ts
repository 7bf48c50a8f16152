import { describe, expect, it } from 'vitest';
import {
  billMismatchRow,
  billsGeneratedSub,
  financialRows,
  type BillingSection,
  type CountedNoun,
} from './billingRows';
import { rupees } from '../../lib/money';

const section = (patch: Partial<BillingSection>): BillingSection => ({
  billCount: 0,
  grossBilled: rupees(0),
  discountGiven: rupees(0),
  totalIncome: rupees(0),
  incomeByMode: [],
  outstandingAmount: rupees(0),
  voidedBillCount: 0,
  voidedBillAmount: rupees(0),
  refundedAmount: rupees(0),
  refundedPriorBillsAmount: rupees(0),
  ...patch,
});

const R = '05 Jan 2026';
const LAB_EARLIER = 'the orders were placed';
const RECEPTION_EARLIER = 'the bills were raised';
const VISIT_NOUN: CountedNoun = { one: 'visit', many: 'visits', title: 'Visits', extraBillsName: 'visits' };
const ADMISSION_NOUN: CountedNoun = {
  one: 'admission',
  many: 'admissions',
  title: 'Admissions',
  extraBillsName: 'admissions',
};
const KEYS_WITH_EARLIER = [
  'Bills',
  'Discounts Given',
  'Bills Voided',
  'Refunded on Voided Bills',
  '\u00a0\u00a0of which, on earlier bills',
];

describe('billMismatchRow', () => {
  it('explains unbilled visits and extra bills', () => {
    expect(billMismatchRow(12, section({ billCount: 10, voidedBillCount: 1 }), VISIT_NOUN)).toEqual({
      key: 'Unbilled Visits',
      value: '2',
      note: '12 visits but 10 bills — 2 visits have no bill raised yet. 1 voided bill is not counted.',
    });
    const extra = billMismatchRow(0, section({ billCount: 1 }), ADMISSION_NOUN);
    expect(extra?.key).toBe('Extra Bills');
    expect(extra?.note.startsWith('1 bill but 0 admissions — some admissions were billed more than once')).toBe(true);
    expect(billMismatchRow(3, section({ billCount: 3 }), VISIT_NOUN)).toBeNull();
  });
});

describe('financialRows', () => {
  it('lists the money lines in order, the earlier-bills line only when there is one', () => {
    const rows = financialRows(
      section({
        billCount: 1,
        grossBilled: rupees(800),
        refundedAmount: rupees(500),
        refundedPriorBillsAmount: rupees(500),
        totalIncome: rupees(700),
        incomeByMode: [
          { paymentMode: 'Card', amount: rupees(400) },
          { paymentMode: 'UPI', amount: rupees(300) },
        ],
      }),
      R,
      LAB_EARLIER,
    );
    expect(rows.map((r) => r.key)).toEqual([
      ...KEYS_WITH_EARLIER,
      'Received · Card',
      'Received · UPI',
      'Amount Received',
      'Outstanding',
    ]);
    expect(rows[0].note).toBe('1 bill generated in 05 Jan 2026, voided bills excluded');
    expect(rows[5].note).toBe('57.1% of amount received');
    expect(rows[7]).toMatchObject({ note: 'Total across all payment modes', strong: true });
    const empty = financialRows(section({}), R, LAB_EARLIER);
    expect(empty.map((r) => r.key)).not.toContain('\u00a0\u00a0of which, on earlier bills');
    expect(empty.some((r) => r.key.startsWith('Received · '))).toBe(false);
    expect(empty.find((r) => r.key === 'Amount Received')?.note).toBe('No payments recorded in this period');
    expect(empty[3].note).toBe('No money was handed back in this period');

    const reception = financialRows(
      section({
        totalIncome: rupees(800),
        incomeByMode: [
          { paymentMode: 'UPI', amount: rupees(500) },
          { paymentMode: 'Cash', amount: rupees(300) },
        ],
        refundedAmount: rupees(50),
        refundedPriorBillsAmount: rupees(50),
      }),
      'r',
      RECEPTION_EARLIER,
    );
    expect(reception.map((r) => r.key)).toEqual([
      ...KEYS_WITH_EARLIER,
      'Received · UPI',
      'Received · Cash',
      'Amount Received',
      'Outstanding',
    ]);
    expect(reception[5].note).toBe('62.5% of amount received');
  });

  it.each([
    [LAB_EARLIER, 'Refunded here, but the orders were placed before r — they are not on the Bills Voided line above'],
    [
      RECEPTION_EARLIER,
      'Refunded here, but the bills were raised before r — they are not on the Bills Voided line above',
    ],
  ])('says what came before the period (%s)', (earlier, note) => {
    expect(financialRows(section({ refundedPriorBillsAmount: rupees(5) }), 'r', earlier)[4].note).toBe(note);
  });
});

describe('billsGeneratedSub', () => {
  it('adds the voided count only when there is one', () => {
    expect(billsGeneratedSub(section({ grossBilled: rupees(1200) }))).not.toContain('voided');
    expect(billsGeneratedSub(section({ grossBilled: rupees(1200), voidedBillCount: 2 }))).toMatch(/ · 2 voided$/);
  });
});
