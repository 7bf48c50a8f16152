import { describe, expect, it } from 'vitest';
import { dateAfterChange, dateAfterLeaving } from './useDateFilter';

describe('a date filter asks only for a whole date, or for none once its field is left empty', () => {
  it.each([
    // value after a change, the date asked for (null: nothing asked)
    ['2026-03-01', '2026-03-01'],
    // A part cleared to be retyped: the field's value is empty.
    ['', null],
    // The year as its digits are typed.
    ['0002-03-01', null],
    ['0020-03-01', null],
    ['0202-03-01', null],
    ['2025-03-01', '2025-03-01'],
    ['2026-02-30', null],
  ])('change to "%s" asks for %s', (value, asked) => {
    expect(dateAfterChange(value)).toBe(asked);
  });

  it.each([
    // value, half typed (the browser's badInput), the date asked for
    ['', false, ''],
    ['', true, null],
    ['2026-03-01', false, null],
  ])('leaving "%s" (half typed %s) asks for %s', (value, half, asked) => {
    expect(dateAfterLeaving(value, half)).toBe(asked);
  });
});
