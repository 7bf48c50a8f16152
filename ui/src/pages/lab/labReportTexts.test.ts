import { describe, expect, it } from 'vitest';
import type { ModulePeriodSection } from '../../lib/commands/labAnalytics';
import { STUDY_NOUN, TEST_NOUN, shareRows, testMetricRows } from './labReportTexts';
import { rupees } from '../../lib/money';

function section(patch: Partial<ModulePeriodSection>): ModulePeriodSection {
  return {
    testCount: 0,
    cancelledTestCount: 0,
    unbilledTestCount: 0,
    testsByTemplate: [],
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
  };
}

const R = '05 Jan 2026';

describe('testMetricRows', () => {
  it('reconciles tests with bills in the words of each section', () => {
    // Three tests on one bill are all billed: no row says otherwise.
    const onOneBill = testMetricRows(section({ testCount: 3, billCount: 1 }), R, TEST_NOUN);
    expect(onOneBill.map((r) => [r.key, r.value])).toEqual([
      ['Tests Conducted', '3'],
      ['Tests Cancelled', '0'],
    ]);
    expect(onOneBill[0].note).toBe('Conducted in 05 Jan 2026, cancelled tests excluded');

    // Two tests on one bill and a third whose bill was voided: one unbilled test, not two.
    const lab = testMetricRows(
      section({ testCount: 3, billCount: 1, unbilledTestCount: 1, voidedBillCount: 1 }),
      R,
      TEST_NOUN,
    );
    expect(lab[2]).toEqual({
      key: 'Unbilled Tests',
      value: '1',
      note: '1 of the 3 tests conducted in 05 Jan 2026 has no bill raised yet.',
    });

    const xray = testMetricRows(
      section({ testCount: 2, billCount: 0, unbilledTestCount: 2, cancelledTestCount: 1, voidedBillCount: 1 }),
      R,
      STUDY_NOUN,
    );
    expect(xray[0].note).toBe('Conducted in 05 Jan 2026 — does not include the 1 cancelled study below');
    expect(xray[2]).toMatchObject({
      key: 'Unbilled Studies',
      value: '2',
      note: '2 of the 2 studies conducted in 05 Jan 2026 have no bill raised yet.',
    });
    expect(testMetricRows(section({ testCount: 1, billCount: 1 }), R, STUDY_NOUN)).toHaveLength(2);

    const extra = testMetricRows(section({ testCount: 1, billCount: 3, voidedBillCount: 2 }), R, TEST_NOUN)[2];
    expect(extra).toMatchObject({
      key: 'Extra Bills',
      value: '2',
      note: '3 bills but 1 test — some Tests were billed more than once, or bills were raised against Tests from outside this period. 2 voided bills are not counted.',
    });
  });
});

describe('shareRows', () => {
  it('gives each name its share of the conducted tests', () => {
    expect(
      shareRows(
        section({
          testCount: 3,
          testsByTemplate: [
            { templateName: 'CBC', count: 2 },
            { templateName: 'LFT', count: 1 },
          ],
        }),
      ),
    ).toEqual([
      { name: 'CBC', count: 2, share: '66.7%' },
      { name: 'LFT', count: 1, share: '33.3%' },
    ]);
  });
});
