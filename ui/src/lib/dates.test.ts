// The clinic's own day and time (the computer's clock). The package's test script runs this file
// again in Hawaii and in India, where the UTC date differs from the local one for part of the day.
import { describe, expect, it } from 'vitest';
import { localIsoDateTime } from './dates';

describe('local date and time', () => {
  it.each([
    [
      '01:00, when the UTC date in India is still yesterday',
      new Date(2026, 11, 16, 1, 0, 0, 5),
      '2026-12-16T01:00:00.005',
    ],
    [
      '23:30, when the UTC date in Hawaii is already tomorrow',
      new Date(2026, 2, 31, 23, 30, 59, 999),
      '2026-03-31T23:30:59.999',
    ],
  ])('%s: the local date and time, and the same instant', (_, date, local) => {
    const text = localIsoDateTime(date);
    expect(text.slice(0, 23)).toBe(local);
    expect(text.slice(23)).toMatch(/^[+-]\d\d:\d\d$/);
    expect(new Date(text).getTime()).toBe(date.getTime());
  });
});

// Every day a person types or reads starts from the local date; the UTC date, a day behind in
// India until 05:30, is taken only for stored instants. This keeps the UTC-day shortcut from
// coming back as a screen's "today".
const SOURCES = import.meta.glob(['../**/*.ts', '../**/*.tsx', '!../**/*.test.ts', '!../**/*.test.tsx'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

/** A spreadsheet's own date cell, not a day on the clinic's clock. */
const UTC_DATE_ALLOWED = new Set(['lib/oldData/salesSheet.ts']);

describe('one today', () => {
  it('takes no day from the UTC clock', () => {
    const utcDay = /toISOString\(\)\s*\.\s*(slice|substring|substr)\(\s*0\s*,\s*10\s*\)|\btodayIsoDate\b/;
    const found = Object.entries(SOURCES)
      .map(([path, text]) => ({ file: path.startsWith('./') ? `lib/${path.slice(2)}` : path.slice(3), text }))
      .filter(({ file, text }) => !UTC_DATE_ALLOWED.has(file) && utcDay.test(text))
      .map(({ file }) => file);
    expect(Object.keys(SOURCES).length).toBeGreaterThan(100);
    expect(found).toEqual([]);
  });
});
