import { describe, expect, it } from 'vitest';
import {
  REPORT_PERIODS,
  addMonths,
  clampMonth,
  currentMonth,
  formatPeriodRange,
  periodArgs,
  periodPdfNote,
  reportMonthWindow,
  withFromMonth,
  withToMonth,
  yearsBetween,
} from './periods';

describe('month window', () => {
  // Local clock readings: the month is the computer's own, whatever its zone.
  it.each([
    [new Date(2026, 7, 10, 12, 0), '2026-08', '2025-08'],
    [new Date(2026, 0, 31, 23, 59, 59), '2026-01', '2025-01'],
    [new Date(2026, 11, 1, 0, 0), '2026-12', '2025-12'],
    // 01:30 on 1 March is March, though in India the UTC clock still reads 28 February.
    [new Date(2026, 2, 1, 1, 30), '2026-03', '2025-03'],
    // 23:30 on the last day of February is still February.
    [new Date(2026, 1, 28, 23, 30), '2026-02', '2025-02'],
  ])('at %s the window is %s back to %s', (now, max, min) => {
    expect(currentMonth(now)).toBe(max);
    expect(reportMonthWindow(now)).toEqual({ min, max });
  });

  it.each([
    ['2026-01', -1, '2025-12'],
    ['2026-01', -12, '2025-01'],
    ['2025-12', 1, '2026-01'],
    ['2025-08', 12, '2026-08'],
    ['2026-05', 0, '2026-05'],
  ])('%s %+d months is %s', (month, delta, expected) => {
    expect(addMonths(month, delta)).toBe(expected);
  });

  it.each([
    ['2025-07', '2025-08'],
    ['2025-08', '2025-08'],
    ['2026-01', '2026-01'],
    ['2026-08', '2026-08'],
    ['2026-09', '2026-08'],
  ])('picker clamps %s to %s', (value, expected) => {
    expect(clampMonth(value, '2025-08', '2026-08')).toBe(expected);
  });

  it('offers every year of the window', () => {
    expect(yearsBetween('2025-08', '2026-08')).toEqual([2025, 2026]);
    expect(yearsBetween('2026-01', '2026-12')).toEqual([2026]);
  });
});

describe('custom range months', () => {
  it.each([
    // from, to, new From, expected
    ['2026-08', '2026-08', '2025-08', { fromMonth: '2025-08', toMonth: '2026-08' }],
    ['2025-08', '2026-08', '2025-09', { fromMonth: '2025-09', toMonth: '2026-08' }],
    ['2026-01', '2026-03', '2026-05', { fromMonth: '2026-05', toMonth: '2026-05' }],
    ['2025-01', '2026-02', '2024-12', { fromMonth: '2024-12', toMonth: '2025-12' }],
  ])('from %s to %s, From set to %s', (fromMonth, toMonth, value, expected) => {
    expect(withFromMonth({ fromMonth, toMonth }, value)).toEqual(expected);
  });

  it.each([
    ['2026-05', '2026-06', '2026-03', { fromMonth: '2026-03', toMonth: '2026-03' }],
    ['2025-08', '2025-09', '2026-08', { fromMonth: '2025-08', toMonth: '2026-08' }],
    ['2025-01', '2025-03', '2026-08', { fromMonth: '2025-08', toMonth: '2026-08' }],
    ['2026-02', '2026-02', '2026-04', { fromMonth: '2026-02', toMonth: '2026-04' }],
  ])('from %s to %s, To set to %s', (fromMonth, toMonth, value, expected) => {
    expect(withToMonth({ fromMonth, toMonth }, value)).toEqual(expected);
  });

  it('a range never spans more than 13 months', () => {
    const months = Array.from({ length: 40 }, (_, i) => addMonths('2024-01', i));
    for (const a of months) {
      for (const b of months) {
        for (const r of [
          withFromMonth({ fromMonth: a, toMonth: b }, a),
          withToMonth({ fromMonth: a, toMonth: b }, b),
        ]) {
          expect(r.fromMonth <= r.toMonth).toBe(true);
          expect(r.toMonth <= addMonths(r.fromMonth, 12)).toBe(true);
        }
      }
    }
  });
});

describe('period arguments and labels', () => {
  it('sends the months only for a custom range', () => {
    const range = { fromMonth: '2026-01', toMonth: '2026-03' };
    expect(periodArgs('today', range)).toEqual({ period: 'today', fromMonth: null, toMonth: null });
    expect(periodArgs('custom_range', range)).toEqual({ period: 'custom_range', ...range });
    expect(REPORT_PERIODS.map((p) => p.id)).toEqual([
      'today',
      'yesterday',
      'last_7_days',
      'this_month',
      'custom_range',
    ]);
  });

  it.each([
    [{ dateFrom: '2026-01-05', dateTo: '2026-01-05' }, '05 Jan 2026'],
    [{ dateFrom: '2026-02-25', dateTo: '2026-03-03' }, '25 Feb 2026 - 03 Mar 2026'],
  ])('range %j reads %s', (range, text) => {
    expect(formatPeriodRange(range)).toBe(text);
  });

  it('names the period in the PDF note', () => {
    expect(periodPdfNote('last_7_days')).toBe(
      'This opens the system print dialog. Choose "Save as PDF" to create a PDF of the last 7 days report.',
    );
    expect(periodPdfNote('today', 'schedule drug')).toBe(
      'This opens the system print dialog. Choose "Save as PDF" to create a PDF of the today schedule drug report.',
    );
  });
});
