import { describe, expect, it } from 'vitest';
import { rangeText } from './pharmacyReportTexts';

describe('pharmacy reports page', () => {
  it('writes one day once and a range with a dash', () => {
    expect(rangeText({ dateFrom: '2026-03-05', dateTo: '2026-03-05' })).not.toContain(' - ');
    expect(rangeText({ dateFrom: '2026-03-01', dateTo: '2026-03-31' })).toContain(' - ');
  });
});
