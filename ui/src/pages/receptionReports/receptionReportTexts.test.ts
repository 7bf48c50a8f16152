import { describe, expect, it } from 'vitest';
import type { ReceptionBillingSection } from '../../lib/commands/receptionAnalytics';
import { financialRows, mismatchRow } from './receptionReportTexts';

const section = (patch: Partial<ReceptionBillingSection>): ReceptionBillingSection => ({
  billCount: 0,
  grossBilled: 0,
  discountGiven: 0,
  totalIncome: 0,
  incomeByMode: [],
  outstandingAmount: 0,
  voidedBillCount: 0,
  voidedBillAmount: 0,
  refundedAmount: 0,
  refundedPriorBillsAmount: 0,
  ...patch,
});

describe('reception report texts', () => {
  it('explains unbilled visits and extra bills', () => {
    expect(mismatchRow('visit', 12, section({ billCount: 10, voidedBillCount: 1 }))).toEqual({
      key: 'Unbilled Visits',
      value: '2',
      note: '12 visits but 10 bills — 2 visits have no bill raised yet. 1 voided bill is not counted.',
    });
    const extra = mismatchRow('admission', 0, section({ billCount: 1 }));
    expect(extra?.key).toBe('Extra Bills');
    expect(extra?.note.startsWith('1 bill but 0 admissions — some admissions were billed more than once')).toBe(true);
    expect(mismatchRow('visit', 3, section({ billCount: 3 }))).toBeNull();
  });
  it('lists the financial rows in order', () => {
    const none = financialRows(section({}), '1 Mar 2026');
    expect(none.some((r) => r.key.startsWith('Received · '))).toBe(false);
    expect(none.find((r) => r.key === 'Amount Received')?.note).toBe('No payments recorded in this period');
    const rows = financialRows(
      section({ totalIncome: 800, incomeByMode: [{ paymentMode: 'UPI', amount: 500 }, { paymentMode: 'Cash', amount: 300 }], refundedAmount: 50, refundedPriorBillsAmount: 50 }),
      'r',
    );
    expect(rows.map((r) => r.key)).toEqual([
      'Bills',
      'Discounts Given',
      'Bills Voided',
      'Refunded on Voided Bills',
      '\u00a0\u00a0of which, on earlier bills',
      'Received · UPI',
      'Received · Cash',
      'Amount Received',
      'Outstanding',
    ]);
    expect(rows[5].note).toBe('62.5% of amount received');
  });
});
